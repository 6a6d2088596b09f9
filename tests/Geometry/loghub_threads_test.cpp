/*
 * Checks the hub's promises under threads: log lines are never mixed, channel callbacks never
 * overlap, and clearing a callback waits for a call already running. The first test lets eight
 * threads write, send and report exceptions at once, then counts the lines in the file. The second
 * holds a callback open with a Gate, clears it from another thread and looks at whether the call
 * had ended when the clear returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "tests/Support/TempDir.h"

namespace {
std::atomic<int> g_inside{0};
std::atomic<int> g_overlap{0};
std::atomic<int> g_calls{0};
int Channel(uint32_t, const std::string&) {
    // fetch_add returns the count before adding, so anything but 0 means another thread is inside
    // the callback at this moment.
    if (g_inside.fetch_add(1) != 0) g_overlap++;
    g_calls++;
    g_inside.fetch_sub(1);
    return 0;
}
}  // namespace

TEST(LogHubThreads, ConcurrentWritersKeepLinesWholeAndCallbacksSerial) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    SetFeedbackCallback(&Channel);
    EnableFeedback();
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                WriteToLogFile("thread " + std::to_string(t) + " line " + std::to_string(i));
                SendFeedback(static_cast<uint32_t>(t), "text");
                // True for i = 0, 50, 100, 150, 200 and 250, so each thread reports six
                // exceptions.
                if (i % 50 == 0) {
                    try {
                        throw std::runtime_error("boom");
                    } catch (...) {
                        AV_REPORT_EXCEPTION();
                    }
                }
                // Only thread 0 toggles the hub. Sends from other threads may fall into the short
                // gap and be dropped, so the test asks only that g_calls is above 0.
                if (t == 0 && i % 100 == 0) { DisableFeedback(); EnableFeedback(); }
            }
        });
    }
    for (auto& th : threads) th.join();
    DisableFeedback();
    SetFeedbackCallback(nullptr);

    std::ifstream in(dir / "AVLog.Log");
    std::regex form(R"(^\d{8}-\d{2}:\d{2}:\d{2}\.\d{3}-->(thread \d+ line \d+|tests/Geometry/loghub_threads_test:\d+ -- boom)$)");
    std::set<std::string> seen;
    int count = 0;
    for (std::string l; std::getline(in, l);) {
        ASSERT_TRUE(std::regex_match(l, form)) << l;
        // Cuts off the timestamp, leaving the text by which lines are told apart.
        seen.insert(l.substr(l.find("-->") + 3));
        ++count;
    }
    // 8 * 300 = 2400 plain lines plus 8 * 6 = 48 reports, 2448 in all.
    EXPECT_EQ(count, kThreads * kLines + kThreads * (kLines / 50));
    // The plain lines all differ, while the reports come from one source line and share one text:
    // 2400 + 1 = 2401.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines + 1));
    EXPECT_EQ(g_overlap.load(), 0);
    EXPECT_GT(g_calls.load(), 0);
    SetLogFolder({});
}

namespace {

// A callback that runs until the test lets it end, as a screen's callback
// may sit in its own lock for a while.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    std::atomic<bool> finished{false};

    void Run() {
        std::unique_lock<std::mutex> l(m);
        entered = true;
        cv.notify_all();
        // Waiting gives up m, so the test can lock it to see entered and to set release. The
        // predicate guards against spurious wakeups.
        cv.wait(l, [&] { return release; });
        finished = true;
    }
};
// The callbacks take no context argument, so they find the current case's gate here. It must be
// set before the sender starts and stay valid until the sender is joined.
Gate* g_gate = nullptr;
int GatedChannel(uint32_t, const std::string&) {
    g_gate->Run();
    return 0;
}
void GatedError(const std::string&) { g_gate->Run(); }

}  // namespace

// The run screen clears its callback as it closes and is freed right after:
// a call of it still running on another thread must have ended by then.
TEST(LogHubThreads, ClearingACallbackReturnsOnlyAfterTheRunningCallEnds) {
    const struct {
        const char* name;
        std::function<void()> set, clear, send;
    } kinds[] = {
        {"channel", [] { SetFeedbackCallback(&GatedChannel); }, [] { SetFeedbackCallback(nullptr); },
         [] { SendFeedback(0, "status"); }},
        {"error line", [] { SetErrorFeedbackCallback(&GatedError); }, [] { SetErrorFeedbackCallback(nullptr); },
         [] { SendErrorFeedback("where", "what"); }},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        Gate gate;
        g_gate = &gate;
        k.set();
        EnableFeedback();
        std::thread sender(k.send);
        {
            std::unique_lock<std::mutex> l(gate.m);
            // Without this wait the clear could run before the callback had begun, and there would
            // be no running call to wait for.
            gate.cv.wait(l, [&] { return gate.entered; });
        }
        bool returned = false;
        bool finishedWhenReturned = false;
        // Needs its own thread: a clear that waits cannot return until this test thread sets
        // release.
        std::thread closer([&] {
            k.clear();
            // Locked only after the clear has returned; held during it, the lock would keep Run
            // from waking and both threads would hang.
            std::lock_guard<std::mutex> l(gate.m);
            finishedWhenReturned = gate.finished.load();
            returned = true;
            gate.cv.notify_all();
        });
        {
            // A clear that does not wait shows itself here.
            std::unique_lock<std::mutex> l(gate.m);
            // With a clear that waits, this runs the full 200 ms. One that returns early records
            // finished as false, since release is not yet set.
            gate.cv.wait_for(l, std::chrono::milliseconds(200), [&] { return returned; });
            gate.release = true;
            gate.cv.notify_all();
        }
        // Both threads use gate, so they must end before it goes out of scope.
        closer.join();
        sender.join();
        EXPECT_TRUE(finishedWhenReturned);
        DisableFeedback();
        g_gate = nullptr;
    }
}
