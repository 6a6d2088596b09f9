#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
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
                if (i % 50 == 0) {
                    try {
                        throw std::runtime_error("boom");
                    } catch (...) {
                        AV_REPORT_EXCEPTION();
                    }
                }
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
        seen.insert(l.substr(l.find("-->") + 3));
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines + kThreads * (kLines / 50));
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines + 1));
    EXPECT_EQ(g_overlap.load(), 0);
    EXPECT_GT(g_calls.load(), 0);
    SetLogFolder({});
}
