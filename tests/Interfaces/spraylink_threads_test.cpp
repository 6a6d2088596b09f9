// The kernel thread drives the spray-controller links' setters while the
// links answer the controller on their own threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/Interfaces/SprayLinkFixture.h"

namespace {

using namespace spraytest;
namespace spraysim = testsupport::spraysim;

TEST(SprayLinkThreads, Link7300AnswersWhileTheKernelSetsRates) {
    Rig7300 rig;
    rig.link->SetRateSource(1);  // the kernel's value stands
    ASSERT_TRUE(rig.StartAndWait());

    std::atomic<bool> stop{false};
    std::thread kernel([&] {
        for (int i = 0; !stop; ++i) {
            rig.link->SetTargetRate(double(i % 100));
            rig.link->SetMapRate(double(i));
            (void)rig.link->GetRateSource();
            (void)rig.link->IsPortOpen();
        }
        rig.link->SetTargetRate(55.5);
    });
    for (int i = 0; i < 20; ++i) {
        rig.sim.Send(spraysim::Status7300Frame({}));
        ASSERT_TRUE(WaitUntil([&] { return rig.device->Replies().size() == size_t(i + 1); }));
    }
    stop = true;
    kernel.join();
    for (uint16_t v : rig.device->Replies()) EXPECT_LT(v, 1000) << "a reply with a rate never set";

    rig.sim.Send(spraysim::Status7300Frame({}));
    ASSERT_TRUE(WaitUntil([&] { return rig.device->Replies().size() == 21; }));
    EXPECT_EQ(rig.device->Replies().back(), 555);
    // The link answers before its observers hear of the packet.
    EXPECT_TRUE(WaitUntil([&] { return rig.rec.Count() == 21u; })) << rig.rec.Count();
}

TEST(SprayLinkThreads, Link73V1LosesNoRateChange) {
    Rig73V1 rig;
    rig.link->SetRateSource(1);
    rig.device->SetAnswering(false);
    ASSERT_TRUE(rig.StartAndWait());
    rig.device->SetAutoRequests(1000000);
    rig.sim.Send(spraysim::RequestToSend());

    std::thread kernel([&] {
        for (int rate = 1; rate <= 3000; ++rate) {
            rig.link->SetTargetRate(rate);
            if (rate % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    kernel.join();
    const size_t seen = rig.device->Requests().size();
    // A few more requests after the last change: its rate must go out.
    ASSERT_TRUE(rig.device->WaitForRequests(seen + 3, 3s));
    rig.device->SetAutoRequests(0);
    uint16_t lastRate = 0;
    size_t rateFrames = 0;
    for (const auto& r : rig.device->Requests()) {
        EXPECT_TRUE(r.checksOk);
        if (r.command == 0x30) {
            lastRate = r.rate;
            ++rateFrames;
        }
    }
    EXPECT_EQ(lastRate, 3000);
    EXPECT_GT(rateFrames, 0u);
}

TEST(SprayLinkThreads, PauseRestartAndStopWhileFramesFlow) {
    Rig73V1 rig;
    rig.device->SetAnswering(false);
    ASSERT_TRUE(rig.StartAndWait());
    rig.device->SetAutoRequests(1000000);
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(rig.device->WaitForRequests(10, 3s));

    // Pause parks the link: a request then waits unread on the line (at most
    // one answer was still on its way) until Start.
    rig.link->Pause();
    const size_t paused = rig.device->Requests().size();
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(WaitUntil([&] { return rig.pty.PendingToLink() >= int(spraysim::RequestToSend().size()); }));
    EXPECT_LE(rig.device->Requests().size(), paused + 1);
    rig.link->Start();
    ASSERT_TRUE(rig.device->WaitForRequests(paused + 10, 3s));

    // A restart from another thread, then more requests answered.
    // (The reopen purges the line, so the conversation in flight is lost.)
    const uint32_t opens = rig.link->GetPortOpenCount();
    std::thread kernel([&] { rig.link->RestartLink(); });
    kernel.join();
    ASSERT_TRUE(WaitUntil([&] { return rig.link->GetPortOpenCount() == opens + 1 && rig.link->IsPortOpen(); }));
    const size_t restarted = rig.device->Requests().size();
    rig.sim.Send(spraysim::RequestToSend());
    ASSERT_TRUE(rig.device->WaitForRequests(restarted + 10, 3s));

    // Promptness is shown with a long read time-out in the next test; here a
    // stop only has to end (a loaded machine may take a while).
    const auto t0 = std::chrono::steady_clock::now();
    rig.link.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(SprayLinkThreads, RestartAndStopReachTheReadWhileOtherThreadsQueryThePort) {
    // A read time-out far beyond the deadlines below: a pass ends in time only
    // when the interrupt of the restart or the stop reaches the read, also
    // while the kernel and the screens keep asking whether the port is open.
    for (int round = 0; round < 10; ++round) {
        Rig73V1 rig(nullptr, 60000);
        ASSERT_TRUE(rig.StartAndWait());
        std::atomic<bool> stop{false};
        auto query = [&] {
            while (!stop) (void)rig.link->IsPortOpen();
        };
        std::thread kernel(query), screen(query);
        bool restarted = true;
        for (int i = 0; i < 10 && restarted; ++i) {
            const uint32_t opens = rig.link->GetPortOpenCount();
            rig.link->RestartLink();
            restarted = WaitUntil([&] { return rig.link->GetPortOpenCount() == opens + 1; }, 5s);
        }
        rig.link->Terminate();
        const bool stopped = WaitUntil([&] { return rig.link->IsFinished(); }, 5s);
        stop = true;
        kernel.join();
        screen.join();
        ASSERT_TRUE(restarted) << "round " << round;
        ASSERT_TRUE(stopped) << "round " << round;
    }
}

}  // namespace
