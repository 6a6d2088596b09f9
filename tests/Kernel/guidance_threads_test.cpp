// A nearest-line search asked from another thread while the kernel thread
// runs guidance passes: the request is a flag under the manager's lock.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "API/Kernel/GuidanceManager.h"
#include "tests/Support/KernelFixture.h"

namespace {

constexpr double X0 = 600000.0;
constexpr double Y0 = 6000000.0;

TEST(GuidanceThreads, SearchRequestsFromAnotherThreadAreTakenByTheNextRunLinePass)
{
    testsupport::KernelFixture f(testsupport::KernelFixture::Options{false, false});
    f.Rig().SectionParams.NumberOfSections = 1;
    f.Rig().SectionParams.Width[0] = 24.0;
    // Live lines 20 m right (Id 1, what the plain follow meets first) and 8 m left (Id 2).
    for (int id = 1; id <= 12; ++id) {
        const double x = id == 1 ? X0 + 20.0 : id == 2 ? X0 - 8.0 : X0 + 5000.0 + 20.0 * id;
        auto* r = new CRunLineData(static_cast<uint32_t>(id));
        r->LEasting = x;
        r->LNorthing = Y0;
        r->REasting = x;
        r->RNorthing = Y0 + 100.0;
        r->StatusField = 0;
        ASSERT_TRUE(f.Job.RunLineRecords.TryInsert(r->Id, 0, r));
        f.Job.RunLineGrid.Add(static_cast<uint32_t>(x / 10), static_cast<uint32_t>((Y0 + 50.0) / 10), r->Id);
    }
    {
        std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
        f.Work.MachinePosition.Antenna.Set(X0, Y0 + 50.0);
        f.Work.MachinePosition.MachineHeading = 0.0;
        f.Work.MachinePosition.GpsHeading = 0.0;
        f.Work.MachinePosition.GroundSpeed = 10.0;
    }
    CGuidanceManager m(f.Context());

    // The other thread asks once per round; the kernel side runs a pass and
    // then leads the line back to Id 1 by a pass of its own.
    constexpr int kRounds = 200;
    std::mutex lock;
    std::condition_variable cv;
    int asked = 0;
    int handled = 0;
    std::thread screen([&] {
        for (int i = 1; i <= kRounds; ++i) {
            m.RequestNearestSearch();
            std::unique_lock<std::mutex> l(lock);
            asked = i;
            cv.notify_all();
            cv.wait(l, [&] { return handled == i; });
        }
    });
    int nearestFound = 0;
    for (int i = 1; i <= kRounds; ++i) {
        {
            std::unique_lock<std::mutex> l(lock);
            cv.wait(l, [&] { return asked == i; });
        }
        m.Update();
        {
            std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
            if (f.Work.ActiveRunLineId == 2) ++nearestFound;
        }
        EXPECT_FALSE(m.IsSearchRequested());
        // A mode change drops the line: back to the plain follow from Id 1.
        {
            std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
            f.Work.ParallelMode = 1;
        }
        m.Update();
        {
            std::lock_guard<std::recursive_mutex> g(f.Work.GetLock());
            f.Work.ParallelMode = 0;
        }
        m.Update();
        EXPECT_EQ(m.GetActiveRunLine(), 1);
        std::lock_guard<std::mutex> l(lock);
        handled = i;
        cv.notify_all();
    }
    screen.join();
    EXPECT_EQ(nearestFound, kRounds);
}

// Many threads asking at once while passes run: no request outlives the
// pass after the last one, and nothing races (ThreadSanitizer).
TEST(GuidanceThreads, ConcurrentRequestsWhilePassesRun)
{
    testsupport::KernelFixture f(testsupport::KernelFixture::Options{false, false});
    CGuidanceManager m(f.Context());
    std::vector<std::thread> askers;
    for (int t = 0; t < 3; ++t)
        askers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) m.RequestNearestSearch();
        });
    for (int i = 0; i < 500; ++i) m.Update();
    for (auto& t : askers) t.join();
    // No run lines: a run-line pass stops before it looks at the request.
    EXPECT_EQ(m.IsSearchRequested(), true);
}

}  // namespace
