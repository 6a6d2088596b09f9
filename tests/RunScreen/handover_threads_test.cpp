// The hand-over queues between reporting threads and the screen thread: a
// kernel-like publisher, other reporters that keep going through the close,
// and a screen thread that drains only when woken by a posted message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "API/Geometry/LogHub.h"
#include "API/Kernel/UpdateManager.h"
#include "GUI_2/RunScreen/HandOverQueues.h"
#include "GUI_2/RunScreen/MapUpdateApplier.h"
#include "tests/Support/TempDir.h"

namespace {

// Publisher packets use indexes 0 to 9999 and reporters start at 1000000, so an index below this
// limit identifies a publisher packet.
constexpr int32_t kPublished = 10000;
// Must differ from both main-form message numbers, since the screen loop tells messages apart by
// value alone.
constexpr int32_t kStopMessage = -1;

// The screen thread's message queue: what the poster posts into.
class ScreenMessages {
public:
    bool Post(int message)
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            messages_.push_back(message);
        }
        cv_.notify_one();
        return true;
    }
    int Wait()
    {
        std::unique_lock<std::mutex> g(lock_);
        // The predicate guards against spurious wake-ups, and against a message posted before the
        // wait began; front() on an empty deque would be undefined.
        cv_.wait(g, [&] { return !messages_.empty(); });
        const int m = messages_.front();
        messages_.pop_front();
        return m;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<int> messages_;
};

// Counts what the real drain applies; screen thread only.
class CountingSink : public IMapUpdateSink {
public:
    explicit CountingSink(IMapUpdateSink& inner) : inner_(inner) {}
    void Apply(std::unique_ptr<CUpdatePacket>& packet) override
    {
        // Read before the inner call, which gets the owning pointer by reference and may move the
        // packet out of it.
        const int32_t index = packet->Index;
        inner_.Apply(packet);
        // Counts the first application only, so a duplicate cannot bring the total to 10000 while
        // another packet is still missing.
        if (++applied[index] == 1 && index < kPublished) {
            std::lock_guard<std::mutex> g(lock);
            ++publisherApplied;
            cv.notify_all();
        }
    }
    // Has no lock: the screen thread alone touches it until the test has joined that thread.
    std::unordered_map<int32_t, int> applied;
    std::mutex lock;
    std::condition_variable cv;
    int32_t publisherApplied = 0;

private:
    IMapUpdateSink& inner_;
};

CUpdatePacket Coverage(int32_t index)
{
    CUpdatePacket p(index, euc_COVERAGE_LINE);
    // Gives each publisher index its own place: 1234 becomes x 500234, y 5800001.
    const double x = 500000.0 + index % 1000;
    const double y = 5800000.0 + index / 1000;
    p.Point1.Set(x, y);
    p.Point2.Set(x + 1.0, y);
    return p;
}

TEST(HandOverThreads, EveryPacketSentBeforeTheCloseIsAppliedOnceWhileOthersStillReport)
{
    testsupport::TempDir logDir;
    SetLogFolder(logDir.Path());
    ScreenMessages screen;
    std::atomic<bool> closed{false};
    std::atomic<int> postsAfterClose{0};
    auto handOver = std::make_unique<CRunScreenHandOver>([&](int m) {
        // The flag is set after Close() has returned, so a post counted here is one that Close()
        // failed to stop or wait for.
        if (closed.load()) ++postsAfterClose;
        return screen.Post(m);
    });
    InstallRunScreenHandOver(handOver.get());
    SetFeedbackCallback(MainFormStatusCallback);
    EnableFeedback();
    CUpdateManager updates;
    updates.Subscribe(MainFormMapUpdateCallback);

    CWorkCollection work;
    TTestLineList testLines;
    CMapUpdateApplier applier(work, testLines);
    CountingSink sink(applier);
    std::string shown[kStatusChannelsShown];
    std::thread screenThread([&] {
        for (;;) {
            const int m = screen.Wait();
            if (m == kMainFormMapUpdateMessage) handOver->DrainMapUpdates(sink);
            if (m == kMainFormStatusMessage) {
                auto texts = handOver->TakeStatus();
                for (uint32_t c = 0; c < kStatusChannelsShown; ++c)
                    if (texts[c]) shown[c] = *texts[c];
            }
            if (m == kStopMessage) {
                // Packets may have been queued before the close with their message still unread,
                // or with none of their own because one was pending.
                handOver->DrainMapUpdates(sink);  // the last drain after the close
                return;
            }
        }
    });

    // Reporters that keep going until after the close: each remembers the
    // last packet it sent completely before the close began.
    constexpr int kReporters = 2;
    std::atomic<bool> closing{false}, stop{false};
    std::atomic<int> reportsAfterClose{0};
    int32_t lastBeforeClose[kReporters] = {-1, -1};
    std::vector<std::thread> reporters;
    for (int r = 0; r < kReporters; ++r) {
        reporters.emplace_back([&, r] {
            const int32_t base = 1000000 * (r + 1);
            for (int32_t i = 0; !stop.load(); ++i) {
                CUpdatePacket p = Coverage(base + i);
                MainFormMapUpdateCallback(&p);
                // Runs through channels 0 to 69, so most reports go to channels the screen does
                // not show.
                SendFeedback(static_cast<uint32_t>(i % 70), "reporter");
                // The flag is read after the packet was handed over and is set before Close() is
                // called. If it is still false, the packet was queued before the close and must be
                // applied.
                if (!closing.load()) lastBeforeClose[r] = base + i;
                else ++reportsAfterClose;
            }
        });
    }

    std::thread publisher([&] {
        for (int32_t i = 0; i < kPublished; ++i) {
            CUpdatePacket p = Coverage(i);
            // Goes through the update manager, while the reporters call the callback directly;
            // both paths feed the same queue.
            updates.Notify(&p);
            SendFeedback(static_cast<uint32_t>(i % 4), "fix " + std::to_string(i));
        }
    });
    publisher.join();

    // The publisher's packets arrive through posted messages alone.
    {
        std::unique_lock<std::mutex> g(sink.lock);
        // Waits before Close(), so the final drain cannot hide a lost wake-up message.
        ASSERT_TRUE(sink.cv.wait_for(g, std::chrono::seconds(120), [&] { return sink.publisherApplied == kPublished; }));
    }

    // The two flags bracket Close(): this one must come before it to make lastBeforeClose
    // trustworthy, and closed after it to make postsAfterClose meaningful.
    closing.store(true);
    handOver->Close();
    closed.store(true);
    while (reportsAfterClose.load() < 200) std::this_thread::yield();
    // Detach the callbacks, stop every reporter, then the screen.
    updates.Unsubscribe(MainFormMapUpdateCallback);
    DisableFeedback();
    SetFeedbackCallback(nullptr);
    stop.store(true);
    // Joined before the hand-over is uninstalled, because a reporter may still be inside a
    // callback that uses it.
    for (auto& t : reporters) t.join();
    InstallRunScreenHandOver(nullptr);
    // Posted straight to the queue, since the closed hand-over posts nothing more. With the
    // reporters gone, the last drain sees a queue that no longer changes.
    screen.Post(kStopMessage);
    screenThread.join();

    EXPECT_EQ(postsAfterClose.load(), 0);
    // A missing index would be inserted here with count 0 and fail the check.
    for (int32_t i = 0; i < kPublished; ++i) ASSERT_EQ(sink.applied[i], 1) << i;
    for (int r = 0; r < kReporters; ++r) {
        const int32_t base = 1000000 * (r + 1);
        ASSERT_GE(lastBeforeClose[r], base);
        for (int32_t i = base; i <= lastBeforeClose[r]; ++i) ASSERT_EQ(sink.applied[i], 1) << i;
    }
    // Also covers packets that raced with the close: they may be missing, but none may be applied
    // twice.
    for (const auto& [index, count] : sink.applied) ASSERT_EQ(count, 1) << index;
    EXPECT_EQ(work.CoverageLines.GetCount(), static_cast<int32_t>(sink.applied.size()));
    // The publisher alone writes to channels 0 to 3 in turn, so every shown line must have
    // received text.
    for (const auto& text : shown) EXPECT_FALSE(text.empty());
    EXPECT_TRUE(handOver->TakeMapUpdates().empty());
    handOver.reset();  // only now: every thread that could report is gone
}

}  // namespace
