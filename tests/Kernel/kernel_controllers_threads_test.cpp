// Rate and pod commands from the screen's thread while the kernel, on its own
// thread, replaces the controller link as the rig's type keeps changing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "API/Config_Stuff/RigParams.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"

namespace {

using namespace std::chrono_literals;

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

}  // namespace
