// The run screen's hand-over under load: a publisher and other reporters on
// their own threads (map updates, status texts, debug-log lines) while the
// screen drains through posted messages, and a close while the reporters
// keep going. Every packet sent before the close is applied.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/UpdateManager.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

constexpr int32_t kPublished = 10000;

CUpdatePacket Coverage(int32_t index) {
    CUpdatePacket p(index, euc_COVERAGE_LINE);
    p.Operation = euo_INSERT;
    const double x = 400000.0 + (index % 1000) * 2.0;
    const double y = 5750000.0 + (index / 1000) * 3.0;
    p.Point1 = CPoint(x, y);
    p.Point2 = CPoint(x + 1.5, y);
    return p;
}

bool HasCoverage(CWorkCollection& work, int32_t index) {
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    return work.CoverageLines.Find(static_cast<uint32_t>(index), 0) != nullptr;
}

TEST(MainFormThreads, EveryPacketSentBeforeTheCloseIsAppliedWhileOthersStillReport) {
    MainFormOptions o;
    o.RealApp = false;
    o.Args = {"-d"};
    MainFormFixture f(o);
    f.Start();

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
                SendFeedback(static_cast<uint32_t>(i % 70), "reporter");
                if (i % 64 == 0) SendErrorFeedback("reporter", "line " + std::to_string(i));
                if (!closing.load()) lastBeforeClose[r] = base + i;
                else ++reportsAfterClose;
                // A steady load the screen keeps up with, not a flood.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
    }
    std::atomic<bool> published{false};
    std::thread publisher([&] {
        CUpdateManager updates;  // the kernel's observer list
        updates.Subscribe(MainFormMapUpdateCallback);
        for (int32_t i = 0; i < kPublished; ++i) {
            CUpdatePacket p = Coverage(i);
            updates.Notify(&p);
            SendFeedback(static_cast<uint32_t>(i % 4), "fix " + std::to_string(i));
        }
        updates.Unsubscribe(MainFormMapUpdateCallback);
        published.store(true);
    });

    // The screen drains while the others report.
    ASSERT_TRUE(f.WaitFor([&] { return published.load(); }, std::chrono::seconds(120)));
    publisher.join();
    ASSERT_TRUE(f.WaitFor([&] { return HasCoverage(f.Work, kPublished - 1); }, std::chrono::seconds(60)));

    closing.store(true);
    f.Form().close();
    while (reportsAfterClose.load() < 200) std::this_thread::yield();
    stop.store(true);
    for (auto& t : reporters) t.join();
    f.Close();

    for (int32_t i = 0; i < kPublished; ++i) ASSERT_TRUE(HasCoverage(f.Work, i)) << i;
    for (int r = 0; r < kReporters; ++r) {
        const int32_t base = 1000000 * (r + 1);
        ASSERT_GE(lastBeforeClose[r], base);
        for (int32_t i = base; i <= lastBeforeClose[r]; ++i) ASSERT_TRUE(HasCoverage(f.Work, i)) << i;
    }
    EXPECT_TRUE(f.HandOver.TakeMapUpdates().empty());
}

TEST(MainFormThreads, ClosingDuringAReplayAppliesEveryCoverageRecordTheKernelStored) {
    MainFormOptions o;
    o.Args = MainFormFixture::ReplayArgs();
    o.Args.push_back("-d");
    o.PacedReplay = true;  // the kernel publishes quickly, all through the close, on the drive's own time
    MainFormFixture f(o);
    // Held until application is on: a drive that ended first leaves it off,
    // and then no coverage ever comes.
    f.HoldReplayAfter(20);
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    form.App->SetApplicationOn(true, true);
    f.HoldReplayAfter(INT_MAX);

    std::atomic<bool> stop{false};
    std::thread reporter([&] {
        for (int i = 0; !stop.load(); ++i) {
            SendFeedback(static_cast<uint32_t>(i % 8), "reporter");
            if (i % 64 == 0) SendErrorFeedback("reporter", "line");
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // The paced replay makes two kernel round trips a line: on a loaded
    // machine under the sanitizers ten records took up to 29 s, at the old
    // 30 s bound. The bound only ends a stuck drive, inside ctest's 300 s.
    const bool covered = f.WaitFor([&] {
        std::lock_guard<std::recursive_mutex> hold(f.Work.GetLock());
        return f.Work.CoverageLines.GetCount() >= 10;
    }, std::chrono::seconds(240));
    // The replay is still running: the kernel publishes through the close.
    form.close();
    stop.store(true);
    reporter.join();
    f.Close();
    ASSERT_TRUE(covered);

    const int64_t stored = f.CountJobRows("CoverageData");
    EXPECT_GE(stored, 10);
    std::lock_guard<std::recursive_mutex> hold(f.Work.GetLock());
    EXPECT_EQ(f.Work.CoverageLines.GetCount(), stored);
}

}  // namespace
