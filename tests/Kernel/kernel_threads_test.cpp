// The kernel on its own thread: flooding links, the bounded queue, the wake
// event, failing steps, the replay's end, pause, start and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/GPS_Interface/GPSSimulatorFileInput.h"
#include "API/Kernel/Kernel.h"
#include "tests/Kernel/KernelTestKit.h"
#include "tests/Support/KernelFixture.h"

namespace {

using namespace std::chrono_literals;
using kerneltest::FakeControllerLink;
using kerneltest::FakeLinkFactory;
using kerneltest::FeedbackLog;
using kerneltest::RecordingKernel;

// Each test keeps its kernel in a local variable, so the kernel is destroyed before the context,
// link factory and feedback log that it refers to.
class KernelThreadsTest : public ::testing::Test {
protected:
    std::unique_ptr<RecordingKernel> Make(SKernelOptions o = {}) {
        // Replaces whatever start limit the caller put in the options; a test that needs another
        // limit has to build its kernel by hand.
        o.LinkStartTimeoutMs = 2000;
        auto k = std::make_unique<RecordingKernel>(f.Context(), links, feedback.Options(o));
        EXPECT_TRUE(k->Initialize());
        return k;
    }
    // A pod-type controller link that the kernel's first reconfiguration installs.
    void WithController(RecordingKernel& k) {
        // Call this before Start: the callback runs in the kernel's first reconfiguration, and
        // until then `controller` stays null.
        f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
        k.OnFirstReconfigure = [this](RecordingKernel& kernel) {
            auto link = std::make_unique<FakeControllerLink>(f.Dir.Path(), std::initializer_list<int>{emk_SWITCH_BOX});
            // The raw pointer and the port are both taken from the link before it is moved into
            // the struct; afterwards `link` is null and could not be dereferenced.
            controller = link.get();
            SControllerLink c;
            c.Port = MakeControllerPort(*link);
            c.Link = std::move(link);
            c.ControlType = ect_AUTO_SPRAY_BOOM_6106;
            c.Mask = 0x80;
            kernel.InstallControllerLink(std::move(c));
        };
    }

    testsupport::KernelFixture f;
    FakeLinkFactory links{f.Dir.Path()};
    FeedbackLog feedback;
    // Not owned: the link goes to the kernel at installation, so this pointer must not be used
    // once the kernel is gone.
    FakeControllerLink* controller = nullptr;
};

TEST_F(KernelThreadsTest, TwoFloodingLinksUnderTheBoundLoseNothing) {
    auto k = Make();
    WithController(*k);
    ASSERT_TRUE(k->Start());
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->IsInitialised());
    constexpr int kEach = 200;  // 400 in all, under the 512 bound
    // Each thread feeds one kind of packet with its own rising number, so the merged record can be
    // taken apart again by kind.
    std::thread a([&] {
        for (int i = 0; i < kEach; ++i) {
            auto p = kerneltest::Gga(i);
            links.Gps()->Feed(emk_GGA, p);
        }
    });
    std::thread b([&] {
        for (int i = 0; i < kEach; ++i) {
            auto p = kerneltest::BoomStatus(i);
            links.Gps()->Feed(emk_RL_NG, p);
        }
    });
    a.join();
    b.join();
    // Both feeders have been joined, so no more packets can come; a lost one shows as a wait that
    // runs out, with the count reached in the message.
    ASSERT_TRUE(k->WaitFor([&] { return k->Handled().size() == 2 * kEach; })) << k->HandledCount();
    EXPECT_EQ(k->GetDroppedPackets(), 0u);
    // Each link's packets in its own order.
    int nextGga = 0, nextNg = 0;
    // The two kinds may interleave freely: GGA 0, NG 0, GGA 1 passes, but GGA 1 before GGA 0
    // fails.
    for (const auto& [kind, seq] : k->Handled()) {
        if (kind == emk_GGA) EXPECT_EQ(seq, nextGga++);
        else EXPECT_EQ(seq, nextNg++);
    }
    k->Stop();
}

TEST_F(KernelThreadsTest, OverTheBoundTheQueueStaysFlatAndDropsAreCounted) {
    SKernelOptions o;
    o.QueueLimit = 16;
    auto k = Make(o);
    // The kernel is held in its first handler while the links flood.
    std::mutex gate;
    // Locked before Start, so that the first packet is sure to block in its handler.
    std::unique_lock<std::mutex> held(gate);
    std::atomic<bool> inHandler{false};
    k->OnPacket = [&](int32_t, int32_t) {
        // Set before waiting for the gate; the other way round, the test would spin forever on a
        // flag the blocked handler never reaches.
        inHandler = true;
        std::lock_guard<std::mutex> g(gate);
    };
    ASSERT_TRUE(k->Start());
    // This packet is taken off the queue and occupies the handler. The flood starts only then, so
    // it meets an empty queue that nobody drains.
    auto first = kerneltest::Gga(-1);
    links.Gps()->Feed(emk_GGA, first);
    while (!inHandler.load()) std::this_thread::yield();

    constexpr int kEach = 5000;
    size_t longest = 0;
    std::thread a([&] {
        for (int i = 0; i < kEach; ++i) {
            auto p = kerneltest::Gga(i);
            links.Gps()->Feed(emk_GGA, p);
        }
    });
    for (int i = 0; i < kEach; ++i) {
        auto p = kerneltest::Vtg(i);
        links.Gps()->Feed(emk_VTG, p);
        // Sampled after each feed while the other thread is feeding too, so a queue that passes
        // its limit even for a while can be noticed.
        longest = std::max(longest, k->GetQueueLength());
    }
    a.join();
    EXPECT_LE(longest, 16u);
    EXPECT_EQ(k->GetQueueLength(), 16u);
    // Of the 2 * 5000 = 10000 flooding packets 16 stay queued, so 9984 are counted as dropped. The
    // packet in the handler belongs to neither number.
    EXPECT_EQ(k->GetDroppedPackets(), 2u * kEach - 16u);
    held.unlock();
    // 17 is the packet held in the handler plus the 16 left in the queue. Which of the flooding
    // packets survive is not checked.
    ASSERT_TRUE(k->WaitFor([&] { return k->Handled().size() == 17; }));
    k->Stop();
}

TEST_F(KernelThreadsTest, PacketQueuedBetweenTakeAndClearIsHandledWithoutATimeOut) {
    SKernelOptions o;
    o.WaitMs = 60000;  // a missed packet would wait here (then the test fails on its limit)
    auto k = Make(o);
    std::atomic<bool> fed{false};
    // While the kernel handles the first packet (taken, event not yet
    // cleared), a link thread queues the second.
    k->OnPacket = [&](int32_t, int32_t seq) {
        // The exchange lets only the first packet feed another, so handling packet 2 does not
        // start a chain.
        if (seq == 1 && !fed.exchange(true)) {
            std::thread link([&] {
                auto p = kerneltest::Gga(2);
                links.Gps()->Feed(emk_GGA, p);
            });
            // Joining inside the handler makes sure packet 2 is queued before the kernel gets back
            // to its event. A Feed that had to wait for the handler would hang here.
            link.join();
        }
    };
    ASSERT_TRUE(k->Start());
    auto p = kerneltest::Gga(1);
    links.Gps()->Feed(emk_GGA, p);
    ASSERT_TRUE(k->WaitFor([&] { return k->Handled().size() == 2; }, 20s));
    // Zero time-outs shows that the second packet was picked up by the wake or by another look at
    // the queue, not by a wait running out.
    EXPECT_EQ(k->TimeOuts(), 0);
    k->Stop();  // wakes the long wait
}

TEST_F(KernelThreadsTest, FailingStepIsLoggedAndTheLoopGoesOn) {
    SKernelOptions o;
    // A short wait brings the five time-outs expected below within milliseconds.
    o.WaitMs = 5;
    auto k = Make(o);
    k->ThrowInReconfigure = true;
    ASSERT_TRUE(k->Start());
    // Five time-outs with the failing step switched on show that the exception does not end the
    // loop; the packet fed next shows that handling still works as well.
    ASSERT_TRUE(k->WaitFor([&] { return k->TimeOuts() >= 5; }));
    auto p = kerneltest::Gga(1);
    links.Gps()->Feed(emk_GGA, p);
    ASSERT_TRUE(k->WaitFor([&] { return k->Handled().size() == 1; }));
    EXPECT_TRUE(k->IsRunning());
    k->Stop();
    EXPECT_TRUE(LastErrorText().starts_with("API/Kernel/Kernel:")) << LastErrorText();
}

TEST_F(KernelThreadsTest, ReplayReachingItsEndLeavesApplicationOffAndTheKernelPassing) {
    // A real replay of a short recording, paced without sleeping.
    const auto file = f.Dir / "short.nmea";
    {
        // Binary mode keeps the written \r\n as it is; text mode on Windows would turn it into
        // \r\r\n. The enclosing block closes the file before the replay reads it.
        std::ofstream out(file, std::ios::binary);
        out << "$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4E\r\n"
               "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n";
    }
    f.Flags.ReplayGpsFile = true;
    f.Flags.GpsFileName = file.string();
    // The maker and the replay flags are set before Make, so that the kernel gets the file replay
    // in place of the factory's usual fake link.
    links.Maker = [this](const SKernelFlags& flags) {
        TGpsReplaySetup s;
        s.Work = &f.Work;
        s.Alarms = &f.Alarms;
        s.DataRoot = f.Dir.Path();
        s.Sleep = [](int) {};
        return SGpsLink::Replay(std::make_unique<GPSSimulatorFileInput>(
            GPSSimulatorFileInput::kId, "GPS Simulator FileInput", flags.GpsFileName, s));
    };
    SKernelOptions o;
    o.WaitMs = 5;
    auto k = Make(o);
    // Switched on first, so that the 0 checked below can only come from the end of the replay.
    f.Work.SetApplicationOn(true);
    ASSERT_TRUE(k->Start());
    // The closing of the sections is the sign that the kernel has dealt with the end of the
    // source; the checks after it rely on that.
    ASSERT_TRUE(k->WaitFor([&] { return k->SectionCloses() == 1; }));
    EXPECT_TRUE(k->IsGpsSourceEnded());
    EXPECT_TRUE(f.Alarms.IsActive(eai_GPS_NO_COMMS));
    EXPECT_EQ(f.Work.ApplicationOn, 0);
    // Counted from here, because time-outs from before the replay's end would already satisfy a
    // fixed number.
    const int timeOuts = k->TimeOuts();
    ASSERT_TRUE(k->WaitFor([&] { return k->TimeOuts() >= timeOuts + 3; })) << "the kernel keeps passing";
    EXPECT_TRUE(k->IsRunning());
    k->Stop();
}

TEST_F(KernelThreadsTest, PauseParksTheKernelHoldingNoLockAndStartResumesIt) {
    auto k = Make();
    WithController(*k);
    ASSERT_TRUE(k->Start());
    // Pause has to return with the kernel already parked: the next line checks it at once, without
    // a wait.
    k->Pause();
    ASSERT_TRUE(k->IsParked());
    // The screen thread takes the work-state lock and the queue lock.
    {
        // try_to_lock turns a lock still held by the kernel into a failed check instead of a test
        // that hangs.
        std::unique_lock<std::recursive_mutex> w(f.Work.GetLock(), std::try_to_lock);
        EXPECT_TRUE(w.owns_lock());
        std::unique_lock<std::mutex> q(k->GetQueueLock(), std::try_to_lock);
        EXPECT_TRUE(q.owns_lock());
    }
    // Nothing runs while parked: a packet waits, a command waits for Start.
    auto p = kerneltest::Gga(1);
    links.Gps()->Feed(emk_GGA, p);
    // A default id equals no running thread's id, so the comparison after Start also fails if the
    // command never ran.
    std::thread::id ranOn;
    k->Commands().Post([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(k->HandledCount(), 0);
    EXPECT_EQ(k->GetQueueLength(), 1u);

    ASSERT_TRUE(k->Start());
    EXPECT_FALSE(k->IsParked()) << "let go when Start returns: a job edit must not take it for parked";
    EXPECT_EQ(ranOn, std::this_thread::get_id()) << "Start runs the queued commands while the kernel is parked";
    ASSERT_TRUE(k->WaitFor([&] { return k->Handled().size() == 1; }));
    EXPECT_FALSE(k->IsParked());
    // Paused again at once, before the kernel thread may have woken: it
    // parks again without a time-out.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(k->Start());
        EXPECT_FALSE(k->IsParked());
        k->Pause();
        ASSERT_TRUE(k->IsParked());
    }
    ASSERT_TRUE(k->Start());
    k->Stop();
}

// Every block destroys its kernel before the next one is made, as they all use the same fixture
// and link factory.
TEST_F(KernelThreadsTest, StopWhileRunningPausedTwiceAndBeforeStart) {
    {
        auto k = Make();
        k->Stop();  // never started
        EXPECT_FALSE(k->Start()) << "a stopped kernel stays stopped";
    }
    {
        auto k = Make();
        ASSERT_TRUE(k->Start());
        k->Stop();
        EXPECT_FALSE(k->IsRunning());
        // A second Stop must return without harm, although there is no running thread left to end.
        k->Stop();
    }
    {
        auto k = Make();
        WithController(*k);
        ASSERT_TRUE(k->Start());
        k->Pause();
        ASSERT_TRUE(k->IsParked());
        k->Stop();
        EXPECT_FALSE(k->IsRunning());
        EXPECT_FALSE(k->Commands().Post([] {})) << "no commands after stop";
    }
}

TEST_F(KernelThreadsTest, LinkThatNeverInitialisesDelaysStartOnlyBoundedly) {
    // Built by hand because Make would replace the 50 ms limit with 2000 ms.
    auto k = std::make_unique<RecordingKernel>(f.Context(), links, feedback.Options([] {
        SKernelOptions s;
        s.LinkStartTimeoutMs = 50;
        return s;
    }()));
    ASSERT_TRUE(k->Initialize());
    links.Gps()->HoldInit();  // the port never opens
    f.Alarms.Clear(eai_GPS_PORT_OPEN_FAILED);
    f.Rig().ControlType = ect_7300;
    FakeControllerLink* ctl = nullptr;
    k->OnFirstReconfigure = [&](RecordingKernel& kernel) {
        // Both links are held back from initialising, so Start's waiting is tested for the
        // controller link as well as for the GPS link.
        auto link = std::make_unique<FakeControllerLink>(f.Dir.Path(), std::initializer_list<int>{emk_RATE7300});
        link->HoldInit();
        link->PortOpen = false;  // the port never opens: its alarm stays
        ctl = link.get();
        SControllerLink c;
        c.Port = MakeControllerPort(*link);
        c.Link = std::move(link);
        c.ControlType = ect_7300;
        c.Mask = 0x10000;
        kernel.InstallControllerLink(std::move(c));
    };
    // Cleared just before Start, so that finding it active afterwards proves it was raised during
    // Start and not left over.
    f.Alarms.Clear(eai_MISTBOX_PORT_OPEN_FAILED);
    ASSERT_TRUE(k->Start());  // returns after the bound
    EXPECT_TRUE(f.Alarms.IsActive(eai_MISTBOX_PORT_OPEN_FAILED));
    ASSERT_TRUE(k->WaitFor([&] { return k->TimeOuts() >= 1; })) << "the kernel passes without its GPS link";
    k->Stop();
    (void)ctl;
}

}  // namespace
