// The pod link's writers and command state under concurrent use: dispatch
// ticks on the timer's thread, valve commands and setters from caller
// threads, restarts from another, reception on the link's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/Mistbox/PodLinkFixture.h"

using namespace podtest;
using testsupport::SimFrame;
using namespace std::chrono_literals;

namespace {

// The real clock this time: ticks run on the timer's own thread.
struct RealRig {
    RealRig() : pty(map, "COM2"), sim(pty.MasterFd()) {
        sim.AddDevice(std::make_shared<testsupport::PodDevice>());
        sim.Start();
        link = std::make_unique<CKV_D70Interface>(env, timers.DispatchTimer, map, platform::SystemClock(), dir.Path());
        link->Subscribe(0x90, &Recorder::OnPacket, &rec);
        link->SubscribeRaw(&Recorder::OnRaw, &rec);
        link->Start();
    }
    ~RealRig() {
        link.reset();
        sim.Stop();
    }
    bool Ready() {
        return WaitUntil([&] {
            return link->IsInitialised() && timers.DispatchTimer.GetOwner() == link.get() && link->IsPortOpen();
        });
    }

    testsupport::TempDir dir;
    platform::PortMap map;
    testsupport::PtyPair pty;
    TTimers timers;
    FakeEnv env;
    Recorder rec;
    testsupport::DeviceSimulator sim;
    std::unique_ptr<CKV_D70Interface> link;
};

}  // namespace

TEST(PodLinkThreads, ValveCommandsDuringTicksNeverInterleave) {
    RealRig r;
    ASSERT_TRUE(r.Ready());
    std::atomic<bool> stop{false};
    std::thread valves([&] {
        uint8_t cmd = 1;
        while (!stop) {
            r.link->SendValveCommand(cmd);
            r.link->SendValveCommand(kValveTankCalStart);
            cmd = cmd == 1 ? 2 : 1;
            std::this_thread::sleep_for(3ms);
        }
    });
    // Two callers changing different flag bits: none of them may be lost.
    std::thread kernel([&] {
        for (int i = 0; !stop; ++i) {
            r.link->SetMaster(i % 2 == 0);
            r.link->SetTargetRate(i % 500);
            r.link->SetSection(1 + i % 15, i % 3 == 0);
            r.link->SetGpsSpeed(i % 100);
            std::this_thread::sleep_for(1ms);
        }
        r.link->SetMaster(true);
    });
    std::thread screen([&] {
        for (int i = 0; !stop; ++i) {
            r.link->SetLine2(i % 2 == 0);
            r.link->SetManualSections(i % 2 == 1);
            if (i % 50 == 0) r.link->RequestBrightnessUpdate();
            std::this_thread::sleep_for(1ms);
        }
        r.link->SetLine2(true);
        r.link->SetManualSections(true);
    });
    ASSERT_TRUE(r.sim.WaitForFrames(IsPodMessage, 3, kWait));
    stop = true;
    valves.join();
    kernel.join();
    screen.join();
    auto flags = r.link->GetCommandState().Flags;
    EXPECT_EQ(flags & (kPodFlagMaster | kPodFlagLine2 | kPodFlagManualSections),
              kPodFlagMaster | kPodFlagLine2 | kPodFlagManualSections);

    r.link.reset();
    ASSERT_TRUE(WaitUntil([&] {
        auto frames = r.sim.Frames();
        return !frames.empty() && IsValve(frames.back()) && frames.back().payload[2] == kValveStop;
    }));
    auto frames = r.sim.Frames();
    size_t valvesSeen = 0;
    for (auto& f : frames) {
        EXPECT_NE(f.kind, SimFrame::Kind::Broken) << testsupport::simcodec::Hex(f.raw);
        EXPECT_TRUE(f.checksOk) << testsupport::simcodec::Hex(f.raw);
        valvesSeen += IsValve(f);
    }
    EXPECT_GT(valvesSeen, 10u);
    EXPECT_GE(r.sim.Count(IsPoll), 3u);
    EXPECT_GE(r.sim.Count(IsBrightness), 1u);
    EXPECT_GE(r.rec.BoxCount(), 1u);
    EXPECT_GE(r.rec.PodCount(), 1u);
}

TEST(PodLinkThreads, RestartsWhileWritersRun) {
    RealRig r;
    ASSERT_TRUE(r.Ready());
    std::atomic<bool> stop{false};
    std::thread valves([&] {
        while (!stop) {
            r.link->SendValveCommand(kValveStop);
            std::this_thread::sleep_for(2ms);
        }
    });
    // A run of restarts spaced so that the link reopens the port between
    // some of them and not between others.
    std::thread kernel([&] {
        for (int i = 0; i < 20; ++i) {
            r.link->RestartLink();
            (void)r.link->IsPortOpen();
            std::this_thread::sleep_for(i % 2 ? 40ms : 1ms);
        }
    });
    kernel.join();
    stop = true;
    valves.join();
    // Still ticking on a reopened port after the restarts.
    ASSERT_TRUE(r.Ready());
    r.sim.ClearFrames();
    EXPECT_TRUE(r.sim.WaitForFrames(IsPodMessage, 1, kWait));
    r.link.reset();
    EXPECT_EQ(r.timers.DispatchTimer.GetOwner(), nullptr);
}
