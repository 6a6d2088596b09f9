// Rate and pod commands from the screen's thread while the kernel, on its own
// thread, replaces the controller link as the rig's type keeps changing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/WaitUntil.h"
#include "tests/Support/VrcSim.h"

namespace {

using namespace std::chrono_literals;

using testsupport::WaitUntil;

TEST(KernelControllersThreads, CommandsReachWhateverLinkRunsWhileItIsReplaced) {
    testsupport::KernelFixture f;
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    kerneltest::KernelHarness h(f);
    SKernelOptions o;
    o.WaitMs = 5;
    o.LinkStartTimeoutMs = 2000;
    h.Build(o);
    ASSERT_TRUE(h.kernel->Start());

    std::atomic<bool> done{false};
    std::atomic<int> podCommands{0};
    std::thread screen([&] {
        int i = 0;
        while (!done.load()) {
            CKernel& k = *h.kernel;
            k.SetTargetRate(10.0 + (i % 7), i % 4);
            (void)k.GetTargetRate(i % 4);
            k.SetRateMode(static_cast<uint8_t>(i % 2 == 0 ? 0 : 2), i % 4);
            (void)k.GetRateMode(i % 4);
            k.StartVrcPrime();
            k.StopVrcTest();
            if (auto pod = k.GetPodLinkShared()) {
                pod->SetMaster(i % 2 == 0);
                pod->SetSection(1 + i % 3, true);
                podCommands.fetch_add(1);
            }
            if (auto link = k.GetControllerLinkShared()) (void)link->GetRxCount();
            ++i;
        }
    });

    // The rig changes every 100 ms: pod, 7300, VRC8000, pod, ...
    const int32_t types[] = {ect_7300, ect_VRC_8000, ect_AUTO_SPRAY_BOOM_6106};
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(100ms);
        f.Rig().ControlType = types[i % 3];
    }
    std::this_thread::sleep_for(100ms);
    done.store(true);
    screen.join();
    h.kernel->Stop();

    EXPECT_GE(h.links.Made().size(), 6u) << "links were replaced while the commands ran";
    EXPECT_GT(podCommands.load(), 0);
}

// Two rigs of the same variable-rate type taking turns while the link runs
// (its thread reading, the transmit clock ticking on a thread of its own,
// the controller answering): each change reaches the link through the
// kernel's thread, and the last rig's settings are what goes out.
TEST(KernelControllersThreads, RigChangesReachTheRunningVariableRateLinkThroughTheKernel) {
    using testsupport::VrcFrame;
    using testsupport::VrcSim;
    testsupport::KernelFixture f;
    CRigParams second(2);
    second.Name = "SECOND RIG";
    CRigParams* rigs[] = {&f.Rig(), &second};
    const int driveTypes[] = {1, 4};
    for (int i = 0; i < 2; ++i) {
        rigs[i]->ControlType = ect_VRC_8000;
        rigs[i]->VRC8000Params.GetBin(1)->DriveType = driveTypes[i];
    }
    kerneltest::KernelHarness h(f);
    VrcSim sim(h.controllerPty.MasterFd(), VrcSim::Model::VRC8000);
    testsupport::vrcsim::Live live;
    live.binRate = {500, 0, 0, 0};
    sim.SetLive(live);
    sim.Start();
    h.Build(kerneltest::KernelHarness::ThreadedOptions());
    ASSERT_TRUE(h.kernel->Start());

    std::atomic<bool> done{false};
    std::thread ticks([&] {
        while (!done.load()) {
            h.timer.Advance(20ms);
            std::this_thread::sleep_for(2ms);
        }
    });
    const int changes = 6;
    for (int i = 1; i <= changes; ++i) {
        f.UseRig(*rigs[i % 2]);
        const size_t made = size_t(i) + 1;
        EXPECT_TRUE(WaitUntil([&] { return h.links.Made().size() >= made; }, 10s));
        std::this_thread::sleep_for(50ms);
    }
    // The rig in use now is the first again: its drive type goes out, and
    // nothing of the other's after it.
    sim.ClearFrames();
    auto isFirstRigRun = [&](const VrcFrame& fr) { return VrcSim::IsRun(fr) && fr.data.at(0) == driveTypes[0]; };
    EXPECT_TRUE(sim.WaitForFrames(isFirstRigRun, 3, 20s));
    done.store(true);
    ticks.join();
    h.kernel->Stop();
    bool firstSeen = false;
    for (const VrcFrame& fr : sim.Frames()) {
        if (!VrcSim::IsRun(fr)) continue;
        if (fr.data.at(0) == driveTypes[0]) firstSeen = true;
        else EXPECT_FALSE(firstSeen) << "the other rig's settings after the rig in use";
    }
    EXPECT_EQ(h.links.Made().size(), size_t(changes) + 1);
}

}  // namespace
