// An update observer removed while another thread notifies is never called
// after the removal returns.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "API/Kernel/UpdateManager.h"

namespace {

std::atomic<bool> g_removed{false};
std::atomic<int> g_callsAfterRemoval{0};
std::atomic<int> g_calls{0};

int Observer(CUpdatePacket*) {
    if (g_removed.load()) g_callsAfterRemoval.fetch_add(1);
    g_calls.fetch_add(1);
    return 0;
}
int Other(CUpdatePacket*) { return 0; }

TEST(UpdateManagerThreadsTest, RemovedObserverIsNeverCalledAfterUnsubscribeReturns) {
    for (int round = 0; round < 50; ++round) {
        CUpdateManager m;
        g_removed = false;
        g_callsAfterRemoval = 0;
        g_calls = 0;
        m.Subscribe(&Other);
        m.Subscribe(&Observer);
        std::atomic<bool> stop{false};
        std::thread kernel([&] {
            CUpdatePacket p(1, euc_COVERAGE_LINE);
            while (!stop.load()) m.Notify(&p);
        });
        while (g_calls.load() < 10) std::this_thread::yield();
        m.Unsubscribe(&Observer);
        g_removed = true;
        // Let the notifier run many more messages.
        const int before = g_calls.load();
        CUpdatePacket q(2, euc_RUN_LINE);
        for (int i = 0; i < 200; ++i) m.Notify(&q);
        stop = true;
        kernel.join();
        EXPECT_EQ(g_callsAfterRemoval.load(), 0) << "round " << round;
        EXPECT_EQ(g_calls.load(), before);
    }
}

// Subscribing and unsubscribing from the screen thread while the kernel
// notifies: the list stays consistent (ThreadSanitizer checks the rest).
TEST(UpdateManagerThreadsTest, SubscribeWhileNotifying) {
    CUpdateManager m;
    std::atomic<bool> stop{false};
    std::thread kernel([&] {
        CUpdatePacket p(1, euc_BOUNDARY_VERTEX);
        while (!stop.load()) m.Notify(&p);
    });
    for (int i = 0; i < 500; ++i) {
        m.Subscribe(&Other);
        m.Unsubscribe(&Other);
    }
    stop = true;
    kernel.join();
    EXPECT_EQ(m.GetEntryCount(), 500u);
    EXPECT_EQ(m.GetSubscriberCount(), 0u);
}

}  // namespace
