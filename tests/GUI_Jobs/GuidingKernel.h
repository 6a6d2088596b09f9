#pragma once
// The kernel guiding over a fixture's job for the job pages' threads tests:
// a threaded kernel through the real application object, application on
// and a receiver thread feeding northbound fixes until Stop.
//
//   testsupport::KernelFixture f;
//   jobtest::GuidingKernel k(f);
//   env.App = &k.app;
//   k.Start();
//   ... the pages ...
//   k.Stop();                     // fixes processed, kernel stopped
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"

namespace jobtest {

struct GuidingKernel {
    explicit GuidingKernel(testsupport::KernelFixture& f)
        : h(f), app(f.Context(), h.KernelFactory(kerneltest::KernelHarness::ThreadedOptions())) {}
    ~GuidingKernel() {
        if (receiver.joinable()) Stop();
    }

    void Start() {
        ASSERT_TRUE(app.CreateKernel());
        ASSERT_EQ(app.StartKernel(), 1);
        app.SetApplicationOn(true, false);
        kerneltest::FakeGpsLink* gps = h.links.Gps();
        receiver = std::thread([this, gps] {
            for (int i = 0; !done.load(); ++i) {
                kerneltest::FeedNorthFix(*gps, i % 2000);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void Stop() {
        done.store(true);
        receiver.join();
        EXPECT_GT(app.GetKernel()->GetProcessedFixes(), 0u);
        app.SetApplicationOn(false, false);
        EXPECT_TRUE(app.StopKernel());
    }

    kerneltest::KernelHarness h;
    CAgrivueApp app;
    std::atomic<bool> done{false};
    std::thread receiver;
};

}  // namespace jobtest
