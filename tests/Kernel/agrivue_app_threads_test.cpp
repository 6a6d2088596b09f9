// The screen's thread drives the application object while the kernel, on its
// own thread, processes a drive.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "API/Config_Stuff/RigParams.h"
#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"

namespace {

TEST(AgrivueAppThreads, ScreenOperationsDuringADriveRaceNothing) {
    testsupport::KernelFixture f;
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    f.Rig().AutoSteerParams.Type = 1;
    kerneltest::KernelHarness h(f);
    CAgrivueApp app(f.Context(), h.KernelFactory(kerneltest::KernelHarness::ThreadedOptions(SKernelOptions{}.PauseTimeoutMs)));
    ASSERT_TRUE(app.CreateKernel());
    ASSERT_EQ(app.StartKernel(), 1);
    kerneltest::FakeGpsLink* gps = h.links.Gps();

    std::atomic<bool> done{false};
    std::thread screen([&] {
        int i = 0;
        while (!done.load()) {
            switch (i % 12) {
            case 0: app.SetPointA(); break;
            case 1: app.SetPointB(); break;
            case 2: app.SetParallelMode(i % 24 < 12); break;
            case 3: app.SetApplicationOn(i % 48 < 24, true); break;
            case 4: app.FinishBoundary(); break;
            case 5: app.SetTargetRate(100.0 + i % 5, 0); break;
            case 6: app.SetPodMaster(i % 2 == 0); app.SetPodSection(1 + i % 5, true); break;
            case 7: app.EngageAutoSteer(); app.DisengageAutoSteer(); break;
            case 8: app.SendAutoSteerConfig(i % 24 < 12); break;
            case 9: app.ToggleDirection(); app.FindNearestRunLine(); break;
            case 10: (void)app.IsSectionOn(1 + i % 5); (void)app.GetGroundSpeed(); break;
            default: (void)app.GetInterfaceTxCount(); (void)app.IsPodMasterOn(); app.SetLineOffset(i % 3); break;
            }
            ++i;
        }
    });

    // 400 fixes north at 10 km/h, an autosteer reply now and then.
    for (int i = 0; i < 400; ++i) {
        kerneltest::FeedNorthFix(*gps, i);
        if (i % 50 == 0) {
            CAutoSteerPacket s(i);
            gps->Feed(emk_AUTOSTEER, s);
        }
    }
    // A command runs at the top of a pass, before that pass's packets: go on
    // with passes until the fixes were taken (or the bound runs out).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        ASSERT_TRUE(app.GetKernel()->Commands().Submit([] {}).wait_for(std::chrono::seconds(30)) ==
                    std::future_status::ready);
    } while (app.GetKernel()->GetProcessedFixes() == 0 && std::chrono::steady_clock::now() < deadline);
    done.store(true);
    screen.join();
    EXPECT_GT(app.GetKernel()->GetProcessedFixes(), 0u);
    EXPECT_TRUE(app.StopKernel());
    app.SetApplicationOn(false, false);
}

}  // namespace
