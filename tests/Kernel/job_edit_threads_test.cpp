// The job edit: a page's change of what the kernel reads runs on the kernel
// thread between passes, or at once when no kernel thread runs it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Geometry/LogHub.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"

namespace {

using namespace std::chrono_literals;

struct EditRig {
    testsupport::KernelFixture f;
    kerneltest::KernelHarness h{f};
    CAgrivueApp app{f.Context(), h.KernelFactory(kerneltest::KernelHarness::ThreadedOptions())};
};

enum class eKernelState { None, Created, Running, Parked };

struct EditCase {
    const char* name;
    eKernelState state;
    bool onCaller;  // runs at once on the calling thread
};

TEST(JobEdit, RunsOnTheKernelThreadOnlyWhileItRunsUnparked) {
    const EditCase cases[] = {
        {"no kernel", eKernelState::None, true},
        {"created, not started", eKernelState::Created, true},
        {"running", eKernelState::Running, false},
        {"parked", eKernelState::Parked, true},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        EditRig r;
        if (c.state != eKernelState::None) { ASSERT_TRUE(r.app.CreateKernel()); }
        if (c.state == eKernelState::Running || c.state == eKernelState::Parked) { ASSERT_EQ(r.app.StartKernel(), 1); }
        if (c.state == eKernelState::Parked) {
            r.app.PauseKernel();
            ASSERT_TRUE(r.app.GetKernel()->IsParked());
        }
        std::thread::id ranOn;
        EXPECT_TRUE(r.app.RunJobEdit([&] {
            ranOn = std::this_thread::get_id();
            r.f.Job.JobHeader.Name = "EDITED";
        }));
        EXPECT_EQ(r.f.Job.JobHeader.Name, "EDITED");
        EXPECT_EQ(ranOn == std::this_thread::get_id(), c.onCaller);
        // A throwing edit answers false wherever it runs, and the kernel goes on.
        SetLastErrorText("");
        EXPECT_FALSE(r.app.RunJobEdit([] { throw std::runtime_error("edit failed"); }));
        EXPECT_NE(LastErrorText().find(" -- edit failed"), std::string::npos) << "reported: " << LastErrorText();
        EXPECT_TRUE(r.app.RunJobEdit([] {}));
        if (c.state == eKernelState::Parked) r.app.ResumeKernel();
        r.app.StopKernel();
    }
}

TEST(JobEdit, AnEditNotRunWithinTheBoundIsGivenUpAndNeverRunsLater) {
    EditRig r;
    ASSERT_TRUE(r.app.CreateKernel());
    ASSERT_EQ(r.app.StartKernel(), 1);
    // The kernel thread is held inside a command of its own.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    r.app.GetKernel()->Commands().Post([&holding, released] {
        holding.store(true);
        released.wait();
    });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!holding.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(holding.load());

    std::atomic<int> runs{0};
    EXPECT_FALSE(r.app.RunJobEdit([&runs] { runs.fetch_add(1); }, 50ms));
    release.set_value();
    // The next edit runs after the given-up one would have.
    EXPECT_TRUE(r.app.RunJobEdit([] {}));
    EXPECT_EQ(runs.load(), 0);
    r.app.StopKernel();
}

TEST(JobEdit, ClearingPointsABForgetsBoth) {
    EditRig r;
    ASSERT_TRUE(r.app.CreateKernel());
    CKernel& k = *r.app.GetKernel();
    k.BuildParallelLines(CPoint(400000.0, 6000000.0), CPoint(400000.0, 6000100.0));
    ASSERT_TRUE(k.HasPointA() && k.HasPointB());
    EXPECT_TRUE(r.app.ClearPointsAB());
    EXPECT_FALSE(k.HasPointA());
    EXPECT_FALSE(k.HasPointB());
}

// Header edits through the job edit while the kernel records coverage into
// the same header; ThreadSanitizer reports any access outside the kernel
// thread or a parked kernel.
TEST(JobEditThreads, HeaderEditsDuringADriveRaceNothing) {
    EditRig r;
    ASSERT_TRUE(r.app.CreateKernel());
    ASSERT_EQ(r.app.StartKernel(), 1);
    r.app.SetApplicationOn(true, false);
    kerneltest::FakeGpsLink* gps = r.h.links.Gps();

    std::atomic<bool> done{false};
    std::atomic<int> edits{0};
    std::thread screen([&] {
        int i = 0;
        while (!done.load()) {
            if (i % 10 == 9) {
                // A paused kernel takes its edits at once.
                r.app.PauseKernel();
                r.app.RunJobEdit([&] { r.f.Job.JobHeader.FieldName = "PARKED " + std::to_string(i); });
                r.app.ClearPointsAB();
                r.app.ResumeKernel();
            } else if (r.app.RunJobEdit([&] {
                           CJobData& header = r.f.Job.JobHeader;
                           header.Name = "JOB " + std::to_string(i);
                           header.AreaCovered = header.AreaCovered * 1.0;
                       })) {
                edits.fetch_add(1);
            }
            ++i;
        }
    });

    for (int i = 0; i < 300; ++i) {
        kerneltest::FeedNorthFix(*gps, i);
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((r.app.GetKernel()->GetProcessedFixes() < 50 || edits.load() < 20) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    done.store(true);
    screen.join();
    EXPECT_GT(r.app.GetKernel()->GetProcessedFixes(), 0u);
    EXPECT_GT(edits.load(), 0);
    r.app.SetApplicationOn(false, false);
    EXPECT_TRUE(r.app.StopKernel());
}

}  // namespace
