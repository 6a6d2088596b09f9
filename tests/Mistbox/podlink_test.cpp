// The pod link over a pseudo-terminal with the device simulator: the
// transmit cycle, reception, bad frames, the ASCII pod, simulation, the
// final valve command and line faults.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "API/Geometry/LogHub.h"
#include "tests/Mistbox/PodLinkFixture.h"

using namespace podtest;
using testsupport::SimFault;
using testsupport::SimFrame;
using namespace std::chrono_literals;

namespace {

size_t Count(const testsupport::DeviceSimulator& sim, bool (*pred)(const SimFrame&)) { return sim.Count(pred); }

// Status lines the link sends through the log hub.
struct FeedbackLines {
    static int Capture(uint32_t channel, const std::string& text) {
        std::lock_guard<std::mutex> lock(m);
        lines.emplace_back(channel, text);
        return 0;
    }
    static bool Has(uint32_t channel, const std::string& text) {
        std::lock_guard<std::mutex> lock(m);
        for (auto& l : lines)
            if (l.first == channel && l.second == text) return true;
        return false;
    }
    static inline std::mutex m;
    static inline std::vector<std::pair<uint32_t, std::string>> lines;
};

}  // namespace

TEST(PodLink, CycleIsPollThenPodMessage) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    EXPECT_EQ(r.pty.LineBaud(), 19200);

    r.Advance(339);
    EXPECT_EQ(r.sim.Frames().size(), 0u);
    r.Advance(1);  // 340 ms after start: the switch-box poll
    ASSERT_TRUE(r.sim.WaitForFrames(IsPoll, 1, kWait));
    r.Advance(139);
    EXPECT_EQ(Count(r.sim, IsPodMessage), 0u);
    r.Advance(1);  // 140 ms later: the pod message
    ASSERT_TRUE(r.sim.WaitForFrames(IsPodMessage, 1, kWait));
    r.Advance(339);
    EXPECT_EQ(Count(r.sim, IsPoll), 1u);
    r.Advance(1);  // 340 ms later: the next poll
    ASSERT_TRUE(r.sim.WaitForFrames(IsPoll, 2, kWait));

    // Every frame whole and correct; the order alternates.
    auto frames = r.sim.Frames();
    ASSERT_EQ(frames.size(), 3u);
    for (auto& f : frames) EXPECT_TRUE(f.checksOk) << testsupport::simcodec::Hex(f.raw);
    EXPECT_TRUE(IsPoll(frames[0]));
    EXPECT_TRUE(IsPodMessage(frames[1]));
    EXPECT_TRUE(IsPoll(frames[2]));
    EXPECT_EQ(frames[0].raw, (testsupport::Bytes{0x02, 0x55, 0x80, 0x70, 0x04, 0xB5, 0x50, 0, 0, 0, 0xAF, 0x03}));

    // The replies reach the observers as packets.
    ASSERT_TRUE(WaitUntil([&] { return r.rec.PodCount() >= 1 && r.rec.BoxCount() >= 2; }));
    {
        std::lock_guard<std::mutex> lock(r.rec.m);
        auto& pod = *r.rec.pods[0];
        EXPECT_TRUE(pod.IsComplete());
        EXPECT_DOUBLE_EQ(pod.GetRate(), 50.0);
        EXPECT_EQ(pod.GetPressure(), 250);
        EXPECT_DOUBLE_EQ(pod.GetSpeed(), 9.5);
        EXPECT_TRUE(r.rec.boxes[0]->IsMasterOn());
    }
    // Raw lines: what went out and what came in.
    EXPECT_EQ(r.rec.RawCount("$TX-02-55-80-70-04-B5-50-00-00-00-AF-03-\n"), 2u);
    EXPECT_EQ(r.rec.RawCount("$RX-02-55-70-72-10-10-B7-60-01-"), 1u);
    auto c = r.link->GetCounters();
    EXPECT_EQ(c.SwitchPollsSent, 2u);
    EXPECT_EQ(c.PodFramesSent, 1u);
    EXPECT_EQ(c.PodFramesReceived, 1u);
    EXPECT_GE(c.SwitchFramesReceived, 2u);
    EXPECT_EQ(c.BadFrames, 0u);
}

TEST(PodLink, BrightnessRequestTakesOneTickAndShiftsTheCycle) {
    LinkRig r([](FakeEnv& e) { e.brightness = 0; });
    ASSERT_TRUE(r.StartAndWait());
    r.Advance(340);  // poll
    ASSERT_TRUE(r.sim.WaitForFrames(IsPoll, 1, kWait));
    r.link->RequestBrightnessUpdate();
    r.Advance(140);  // the brightness frame instead of the pod message
    ASSERT_TRUE(r.sim.WaitForFrames(IsBrightness, 1, kWait));
    r.Advance(19);
    EXPECT_EQ(Count(r.sim, IsPodMessage), 0u);
    r.Advance(1);  // 20 ms later the pod message that was due
    ASSERT_TRUE(r.sim.WaitForFrames(IsPodMessage, 1, kWait));
    auto frames = r.sim.Frames();
    ASSERT_EQ(frames.size(), 3u);
    // ScreenBrightness 0 goes out as level 1.
    EXPECT_EQ(frames[1].raw, (testsupport::Bytes{0x02, 0x44, 0x0F, 0x11, 0x00, 0x00, 0x00, 0x9B, 0x03}));
    EXPECT_TRUE(frames[1].checksOk);
    // No raw line and no counter for the brightness frame.
    EXPECT_EQ(r.rec.RawCount("$TX-02-44"), 0u);
    EXPECT_EQ(r.link->GetCounters().PodFramesSent, 1u);

    // ScreenBrightness 25 goes out as level 10, in place of the poll that
    // was due; the poll follows 20 ms later.
    r.env.Edit([](FakeEnv& e) { e.brightness = 25; });
    r.link->RequestBrightnessUpdate();
    r.Advance(340);
    ASSERT_TRUE(r.sim.WaitForFrames(IsBrightness, 2, kWait));
    r.Advance(20);
    ASSERT_TRUE(r.sim.WaitForFrames(IsPoll, 2, kWait));
    frames = r.sim.Frames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[3].raw, (testsupport::Bytes{0x02, 0x44, 0x0F, 0x1A, 0x00, 0x00, 0x00, 0x92, 0x03}));
    EXPECT_TRUE(IsPoll(frames[4]));
}

TEST(PodLink, BadChecksumGivesErrorTextAndNoPacket) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    r.sim.SetFault(SimFault::BadChecksum);
    r.Advance(340);
    r.Advance(140);
    // A frame is counted before its raw line is passed on: wait for both.
    ASSERT_TRUE(WaitUntil([&] {
        return r.link->GetCounters().BadFrames >= 2 &&
               r.rec.RawCount("$RX-02-55-70-72") + r.rec.RawCount("$RX-02-55-70-80") >= 2;
    })) << [&] {
        std::string all;
        for (auto& l : r.rec.Raw()) all += l;
        return all;
    }();
    auto raw = r.rec.Raw();
    size_t podBad = 0, boxBad = 0;
    for (auto& line : raw) {
        if (line.rfind("$RX-02-55-70-72", 0) == 0) {
            EXPECT_NE(line.find("-BADCHECKSUM2 ERROR\n"), std::string::npos) << line;
            ++podBad;
        }
        if (line.rfind("$RX-02-55-70-80", 0) == 0) {
            EXPECT_NE(line.find("-BADCHECKSUM 2 ERROR\n"), std::string::npos) << line;
            ++boxBad;
        }
    }
    EXPECT_EQ(podBad, 1u);
    EXPECT_EQ(boxBad, 1u);
    EXPECT_EQ(r.rec.PodCount(), 0u);
    EXPECT_EQ(r.rec.BoxCount(), 0u);
    auto c = r.link->GetCounters();
    EXPECT_EQ(c.GoodFrames, 0u);
    EXPECT_EQ(c.PodFramesReceived, 1u);  // counted as a pod frame all the same
    EXPECT_EQ(c.SwitchFramesReceived, 1u);

    // Good replies are taken again afterwards.
    r.sim.SetFault(SimFault::None);
    r.Advance(340);
    r.Advance(140);
    EXPECT_TRUE(WaitUntil([&] { return r.rec.PodCount() == 1 && r.rec.BoxCount() == 1; }));
}

TEST(PodLink, AsciiPodAt9600) {
    LinkRig r([](FakeEnv& e) {
        e.rig.ControlType = 4;
        e.rig.LightBarBrightness = 1;
        e.brightness = 7;
    });
    ASSERT_TRUE(r.StartAndWait());
    EXPECT_EQ(r.link->GetBaudRate(), 9600);
    EXPECT_EQ(r.pty.LineBaud(), 9600);
    r.link->SetManualOverride();
    r.link->SetSection(1, true);
    r.link->SetSection(9, true);
    r.link->SetSection(13, true);

    r.Advance(340);  // first tick: no poll for the ASCII pod
    r.Advance(140);  // ASCII pod message
    ASSERT_TRUE(r.sim.WaitForFrames([](const SimFrame& f) { return f.kind == SimFrame::Kind::Ascii; }, 1, kWait));
    r.Advance(340);  // and every 340 ms after, never a poll
    ASSERT_TRUE(r.sim.WaitForFrames([](const SimFrame& f) { return f.kind == SimFrame::Kind::Ascii; }, 2, kWait));
    EXPECT_EQ(Count(r.sim, IsPoll), 0u);
    auto frames = r.sim.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].checksOk);
    EXPECT_EQ(frames[0].raw.size(), 37u);
    EXPECT_EQ(frames[0].text.substr(1, 32), std::string("SOC\x02" "6C,1,0,0,0,0,0,0,0,1,0,0,0,1"));

    // The pod's ASCII answers become pod packets: application off -> 0x11.
    ASSERT_TRUE(WaitUntil([&] { return r.rec.PodCount() == 2; }));
    {
        std::lock_guard<std::mutex> lock(r.rec.m);
        for (auto& p : r.rec.pods) {
            EXPECT_TRUE(p->IsComplete());
            EXPECT_EQ(p->GetUnitState(), 0x11);
            EXPECT_DOUBLE_EQ(p->GetSpeed(), 9.0);
            EXPECT_DOUBLE_EQ(p->GetRawVoltage(), 0.01058823594117647);
            EXPECT_DOUBLE_EQ(p->GetRate(), 0.0);
        }
    }
    EXPECT_EQ(r.rec.RawCount("$RX-\x01" "\x02" "POD,OK\x03"), 2u);
    r.env.Edit([](FakeEnv& e) { e.applicationOn = true; });
    r.Advance(340);
    ASSERT_TRUE(WaitUntil([&] { return r.rec.PodCount() == 3; }));
    {
        std::lock_guard<std::mutex> lock(r.rec.m);
        EXPECT_EQ(r.rec.pods[2]->GetUnitState(), 0x10);
    }

    // A corrupted answer produces nothing; the brightness frame carries 0x90.
    r.sim.SetFault(SimFault::BadChecksum);
    r.link->RequestBrightnessUpdate();
    r.Advance(340);
    ASSERT_TRUE(r.sim.WaitForFrames(IsBrightness, 1, kWait));
    for (auto& f : r.sim.Frames())
        if (IsBrightness(f)) {
            EXPECT_EQ(f.payload[1], 0x97);
        }
    r.Advance(20);
    ASSERT_TRUE(r.sim.WaitForFrames([](const SimFrame& f) { return f.kind == SimFrame::Kind::Ascii; }, 4, kWait));
    // The answers come in order: once the good answer to message 5 is in,
    // the corrupted answer to message 4 has been read and dropped.
    r.sim.SetFault(SimFault::None);
    r.Advance(340);
    ASSERT_TRUE(WaitUntil([&] { return r.rec.PodCount() >= 4; }));
    EXPECT_EQ(r.rec.PodCount(), 4u);
    EXPECT_EQ(r.link->GetCounters().GoodFrames, 4u);
}

// The simulated FLOW from the calibration; none (0 or less) gives no flow,
// and the field caps it.
TEST(PodLink, SimulatedFlowIsWhatItsPulsesCount) {
    EXPECT_EQ(SimulatedPodFlow(20.0, 340), 2250);   // 1.275 L a reply: 225.0 L/min
    EXPECT_EQ(SimulatedPodFlow(150.0, 340), 300);   // 0.17 L a reply: 30.0 L/min
    EXPECT_EQ(SimulatedPodFlow(0.0, 340), 0);
    EXPECT_EQ(SimulatedPodFlow(-5.0, 340), 0);
    EXPECT_EQ(SimulatedPodFlow(20.0, 0), 0);
    EXPECT_EQ(SimulatedPodFlow(0.001, 340), 65535);  // the field's largest
}

TEST(PodLink, SimulationNotifiesPacketsAndWritesNothing) {
    LinkRig r([](FakeEnv& e) { e.simulate = true; });
    ASSERT_TRUE(r.StartAndWait());
    r.link->SetRateSource(1);  // leave the target alone
    r.link->SetTargetRate(123.4);
    r.link->SetGpsSpeed(8.5);
    r.link->SetManualOverride();
    r.link->SetLine1(true);
    r.link->SetSection(1, true);  // a section open, so never "closed"
    r.link->SendValveCommand(kValveTankCalStart);
    r.link->SendValveCommand(kValveStepOpen);
    // A made-up reply on every tick, every 340 ms (ticks run inside Advance).
    for (size_t i = 1; i <= 3; ++i) {
        r.Advance(339);
        EXPECT_EQ(r.rec.PodCount(), i - 1);
        r.Advance(1);
        EXPECT_EQ(r.rec.PodCount(), i);
    }
    {
        std::lock_guard<std::mutex> lock(r.rec.m);
        for (auto& p : r.rec.pods) {
            EXPECT_TRUE(p->IsComplete());
            EXPECT_DOUBLE_EQ(p->GetRate(), 123.4);
            EXPECT_DOUBLE_EQ(p->GetSpeed(), 8.5);
            EXPECT_EQ(p->GetUnitState(), 0x04);  // line 1 on, sections open
            EXPECT_EQ(p->GetPressure(), 169);
            EXPECT_EQ(p->GetWheelPulses(), 18);
            EXPECT_EQ(p->GetFlowPulses(), 255);
            // FLOW is the flow its pulses count at the rig's calibration
            // (as the kernel counts USED) over the 340 ms between replies.
            const double litres = p->GetFlowPulses() * 0.1 / r.env.rig.Pod6106.PPL;
            EXPECT_NEAR(p->GetFlow(), litres * 60000.0 / 340.0, 0.05);
        }
        EXPECT_LT(r.rec.pods[0]->GetSequenceNumber(), r.rec.pods[1]->GetSequenceNumber());
    }

    // By hand the unit state follows lines 1 and 2 and the closed state;
    // automatic it is 4.
    r.link->SetLine1(false);
    r.link->SetLine2(true);
    r.link->SetSection(1, false);  // no section open: closed
    r.Advance(340);
    r.link->ClearManualOverride();
    r.Advance(340);
    ASSERT_EQ(r.rec.PodCount(), 5u);
    {
        std::lock_guard<std::mutex> lock(r.rec.m);
        EXPECT_EQ(r.rec.pods[3]->GetUnitState(), 0x18);
        EXPECT_EQ(r.rec.pods[4]->GetUnitState(), 0x04);
    }

    // The pod's own speed sensor: the simulated speed reads 0, not 6553.5.
    r.env.Edit([](FakeEnv& e) { e.rig.Pod6106.SpeedSensing = 1; });
    // The simulated pod's passes load the settings (a restart would re-arm
    // the timer under the test's feet).
    ASSERT_TRUE(WaitUntil([&] { return r.link->GetCommandState().OwnSpeedSensor; }));
    r.link->SetGpsSpeed(8.5);
    EXPECT_EQ(r.link->GetCommandState().GpsSpeed, 0xFFFF);
    r.Advance(340);
    ASSERT_EQ(r.rec.PodCount(), 6u);
    {
        std::lock_guard<std::mutex> lock(r.rec.m);
        EXPECT_DOUBLE_EQ(r.rec.pods[5]->GetSpeed(), 0.0);
    }
    // The final valve command is not written either. A second opening of
    // the line keeps it up after the link closes; a marker frame sent through
    // it afterwards must be the first thing the device reads.
    const int keep = ::open(r.pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keep, 0);
    r.link.reset();
    const testsupport::Bytes marker = testsupport::simcodec::Terminal('E', {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(::write(keep, marker.data(), marker.size()), ssize_t(marker.size()));
    ASSERT_TRUE(r.sim.WaitForFrames([](const SimFrame&) { return true; }, 1, kWait));
    EXPECT_EQ(r.sim.Frames().size(), 1u);
    EXPECT_EQ(r.sim.BytesRead(), marker.size());
    ::close(keep);
}

// "-s" with no pod on the port: the simulated pod opens no port, so the log
// tells that it is simulated, once, and never that the port cannot be opened;
// the port counts as open (no port alarm) and the made-up replies flow.
TEST(PodLink, ASimulatedPodOpensNoPortAndSaysSoInTheLog) {
    LinkRig r([](FakeEnv& e) { e.simulate = true; });
    r.map.Map("COM2", (r.dir.Path() / "no-pod-here").string());
    ASSERT_TRUE(r.StartAndWait());
    const auto log = [&] {
        std::ifstream in(r.dir.Path() / "AVLog.Log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string simulated = "KV_D70Interface: the pod is simulated; port COM2 is not opened";
    ASSERT_TRUE(WaitUntil([&] { return log().find(simulated) != std::string::npos; })) << log();
    r.Advance(340);
    r.Advance(340);
    EXPECT_EQ(r.rec.PodCount(), 2u);
    EXPECT_TRUE(r.link->IsPortOpen());
    r.link.reset();
    const std::string text = log();
    EXPECT_EQ(text.find("cannot be opened"), std::string::npos) << text;
    EXPECT_EQ(text.find(simulated), text.rfind(simulated)) << text;
}

TEST(PodLink, ValveStopIsTheLastWholeFrame) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    r.Advance(340);
    r.Advance(140);
    r.link->SendValveCommand(kValveStepClose);
    ASSERT_TRUE(r.sim.WaitForFrames(IsValve, 1, kWait));
    r.link.reset();
    ASSERT_TRUE(r.sim.WaitForFrames(IsValve, 2, kWait));
    auto frames = r.sim.Frames();
    ASSERT_FALSE(frames.empty());
    const SimFrame& last = frames.back();
    EXPECT_TRUE(IsValve(last));
    EXPECT_TRUE(last.checksOk);
    EXPECT_EQ(last.payload, (testsupport::Bytes{0x70, 0x00, 0x04}));
    // The valve command 2 frame of the reference example.
    EXPECT_EQ(frames[frames.size() - 2].raw,
              (testsupport::Bytes{0x02, 0x55, 0x72, 0x71, 0x10, 0x03, 0xC3, 0x70, 0x00, 0x10, 0x02, 0x8D, 0x03}));
    for (auto& f : frames) EXPECT_NE(f.kind, SimFrame::Kind::Broken);
    // The timer is released: no handler of the link remains.
    EXPECT_EQ(r.timers.DispatchTimer.GetOwner(), nullptr);
}

TEST(PodLink, SurvivesGarbageTruncationAndSilenceWithoutSpinning) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto wallStart = std::chrono::steady_clock::now();

    size_t rounds = 0;
    for (SimFault fault : {SimFault::GarbageBefore, SimFault::GarbageInside, SimFault::Truncated, SimFault::Silent}) {
        r.sim.SetFault(fault);
        for (int i = 0; i < 3; ++i) {
            r.Advance(340);
            r.Advance(140);
        }
        // The device answers by the fault in force when it read the frames.
        rounds += 3;
        ASSERT_TRUE(r.sim.WaitForFrames(IsPodMessage, rounds, kWait));
        if (fault == SimFault::GarbageBefore) {
            ASSERT_TRUE(WaitUntil([&] { return r.rec.PodCount() >= 3; }));
        }
    }
    // A stretch of silence: the link must wait, not loop.
    std::this_thread::sleep_for(700ms);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    auto cpuUs = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    };
    const long long wallUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_LT(cpuUs(after) - cpuUs(before), wallUs / 2) << "busy while the line was quiet";

    const auto bad = r.link->GetCounters().BadFrames;
    EXPECT_GT(bad, 0u);
    // Garbage before a reply does not lose the reply; a stray byte inside or a
    // cut reply is refused, never taken as a packet.
    {
        std::lock_guard<std::mutex> lock(r.rec.m);
        for (auto& p : r.rec.pods) EXPECT_EQ(p->GetPressure(), 250);
    }
    const size_t podsSoFar = r.rec.PodCount();
    EXPECT_GE(podsSoFar, 3u);  // the garbage-before round

    // Back to a healthy device: the next replies are taken.
    r.sim.SetFault(SimFault::None);
    for (int i = 0; i < 2; ++i) {
        r.Advance(340);
        r.Advance(140);
    }
    EXPECT_TRUE(WaitUntil([&] { return r.rec.PodCount() >= podsSoFar + 1; }));
}

TEST(PodLink, LateRepliesStillArrive) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    r.sim.SetFault(SimFault::Late, 200ms);
    r.Advance(340);
    r.Advance(140);
    EXPECT_TRUE(WaitUntil([&] { return r.rec.PodCount() == 1 && r.rec.BoxCount() == 1; }));
}

TEST(PodLink, DeviceThatStopsReadingNeverHoldsTheTicks) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    r.sim.SetFault(SimFault::StopReading);
    // Far more than the line buffers hold: every write is bounded, so the
    // ticks and the caller keep going.
    for (int i = 0; i < 2000; ++i) {
        r.Advance(340);
        r.Advance(140);
        r.link->SendValveCommand(kValveStop);
    }
    EXPECT_EQ(r.link->GetCounters().SwitchPollsSent, 2000u);
    EXPECT_GT(r.pty.PendingFromLink(), 1000);
    r.link.reset();  // and the link still stops
}

TEST(PodLink, TerminalControllerFramesOnTheLine) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    // A 'D' frame echoed on the line fails the reply parser; an 'E' reply is
    // taken as good without reaching the kernel's mask.
    r.sim.Send(testsupport::simcodec::Terminal('D', {0x0F, 0x1A, 0, 0, 0}));
    r.sim.Send(testsupport::simcodec::Terminal('E', {0x34, 0x12, 0, 0, 0, 0, 0, 0}));
    // A frame is counted before its raw line is passed on: wait for both.
    ASSERT_TRUE(WaitUntil(
        [&] { return r.link->GetCounters().GoodFrames >= 1 && r.rec.RawCount("$RX--02-45-34-12-") >= 1; }));
    EXPECT_EQ(r.link->GetCounters().BadFrames, 1u);
    EXPECT_EQ(r.rec.RawCount("$RX--02-44-BADPROTOCOL ERROR\n"), 1u);
    EXPECT_EQ(r.rec.RawCount("$RX--02-45-34-12-"), 1u);
    EXPECT_EQ(r.rec.PodCount() + r.rec.BoxCount(), 0u);
}

TEST(PodLink, PortFollowsTheRecordAndRestarts) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    testsupport::PtyPair other(r.map, "COM5");
    testsupport::DeviceSimulator sim2(other.MasterFd());
    sim2.AddDevice(std::make_shared<testsupport::PodDevice>());
    sim2.Start();
    ASSERT_NE(other.LineBaud(), 19200);  // a fresh line: the link has not set it up
    const uint32_t opens = r.link->GetPortOpenCount();
    r.env.Edit([](FakeEnv& e) { e.rig.PodCommsPort = "COM5"; });
    // The new name shows as soon as a pass has read the record, while the old
    // port is still open and the old timer still armed. The restart is over
    // once the link has opened its new port (it re-arms the timer before);
    // only then may the clock move, or its ticks would go to the old port
    // and the restart's re-arm would push the next one away.
    ASSERT_TRUE(WaitUntil(
        [&] { return r.link->GetPortOpenCount() > opens && r.link->IsPortOpen() && other.LineBaud() == 19200; },
        kWait))
        << r.link->GetPortName() << " open=" << r.link->IsPortOpen() << " last error: " << LastErrorText() << [&] {
               std::ifstream log(GetLogFolder() / "AVLog.Log");
               return " log: " + std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
           }();
    EXPECT_EQ(r.link->GetPortName(), "COM5");
    EXPECT_EQ(r.timers.DispatchTimer.GetOwner(), r.link.get());
    r.Advance(340);
    ASSERT_TRUE(sim2.WaitForFrames(IsPoll, 1, kWait));
    r.Advance(140);
    ASSERT_TRUE(sim2.WaitForFrames(IsPodMessage, 1, kWait));
    EXPECT_EQ(Count(r.sim, IsPoll) + Count(r.sim, IsPodMessage), 0u);  // nothing went to the old port
    EXPECT_TRUE(WaitUntil([&] { return r.rec.PodCount() == 1 && r.rec.BoxCount() == 1; }, kWait));
    r.link.reset();
    sim2.Stop();
}

// The pod's cable pulled in the middle of a frame and plugged back at the
// same path: the half frame goes with the line, so the first frames after
// the re-open are read whole (it used to take them as the rest of the half
// one and lose them as bad).
TEST(PodLink, AFrameCutByAHangUpIsDroppedAndTheNextOnesAreReadWhole) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    using testsupport::PodDevice;
    namespace codec = testsupport::simcodec;
    const testsupport::Bytes podData = codec::Addressed(0x70, 0x72, PodDevice::PodDataPayload(PodDevice::PodData{}));
    const testsupport::Bytes box = codec::Addressed(0x70, 0x80, PodDevice::SwitchBoxPayload(PodDevice::SwitchBox{}));
    testsupport::Bytes wholeAndHalf = box;
    wholeAndHalf.insert(wholeAndHalf.end(), podData.begin(), podData.begin() + long(podData.size() / 2));
    r.sim.Send(wholeAndHalf);
    // Once the link has read every byte, it handles them before its next
    // read can see the hang-up.
    ASSERT_TRUE(WaitUntil([&] { return r.rec.BoxCount() == 1 && r.pty.PendingToLink() == 0; }));

    r.sim.Stop();  // its descriptor goes with the line and may be reused
    r.map.Map("COM2", (r.dir.Path() / "unplugged").string());
    r.pty.Vanish();
    ASSERT_TRUE(WaitUntil([&] { return !r.link->IsPortOpen(); }));
    testsupport::PtyPair back(r.map, "COM2");
    ASSERT_TRUE(WaitUntil([&] { return r.link->IsPortOpen() && back.LineBaud() == 19200; }));
    testsupport::DeviceSimulator device(back.MasterFd());
    device.Start();
    testsupport::Bytes after = podData;
    after.insert(after.end(), box.begin(), box.end());
    device.Send(after);
    ASSERT_TRUE(WaitUntil([&] { return r.rec.BoxCount() == 2; }));
    EXPECT_EQ(r.rec.PodCount(), 1u);
    EXPECT_EQ(r.link->GetCounters().BadFrames, 0u);
    r.link.reset();
    device.Stop();
}

TEST(PodLink, PauseStopsTheTicksAndStartResumes) {
    LinkRig r;
    ASSERT_TRUE(r.StartAndWait());
    r.link->Pause();
    EXPECT_FALSE(r.timers.DispatchTimer.GetEnabled());
    const uint64_t ticks = r.timers.DispatchTimer.GetTickCount();
    EXPECT_EQ(r.Advance(2000), 0);
    EXPECT_EQ(r.timers.DispatchTimer.GetTickCount(), ticks);
    EXPECT_EQ(r.link->GetCounters().SwitchPollsSent + r.link->GetCounters().PodFramesSent, 0u);
    r.link->Start();
    EXPECT_TRUE(r.timers.DispatchTimer.GetEnabled());
    r.Advance(340);
    EXPECT_TRUE(r.sim.WaitForFrames(IsPoll, 1, kWait));
    // The receiver runs again too.
    EXPECT_TRUE(WaitUntil([&] { return r.rec.BoxCount() == 1; }));
}

// The kernel's pause can land while a tick is on its way out (here: from the
// raw-text observer of the tick's own frame). The end of that tick must not
// re-arm the timer: a paused pod link sends nothing.
TEST(PodLink, APauseThatComesDuringATickIsNotUndoneByIt) {
    struct Pauser {
        std::atomic<CKV_D70Interface*> link{nullptr};
        static void OnRaw(void* self, int32_t, const char* text) {
            auto* p = static_cast<Pauser*>(self);
            if (std::string(text).rfind("$TX-", 0) != 0) return;
            if (CKV_D70Interface* l = p->link.exchange(nullptr)) l->Pause();
        }
    } pauser;  // outlives the link, which reports its last frame on the way out
    LinkRig r;
    r.link->SubscribeRaw(&Pauser::OnRaw, &pauser);
    ASSERT_TRUE(r.StartAndWait());
    pauser.link = r.link.get();

    EXPECT_EQ(r.Advance(340), 1);  // the switch poll, paused inside
    EXPECT_EQ(pauser.link.load(), nullptr);
    EXPECT_FALSE(r.timers.DispatchTimer.GetEnabled()) << "the tick re-armed a paused link";
    const uint64_t ticks = r.timers.DispatchTimer.GetTickCount();
    EXPECT_EQ(r.Advance(2000), 0);
    EXPECT_EQ(r.timers.DispatchTimer.GetTickCount(), ticks);
    EXPECT_EQ(r.rec.RawCount("$TX-"), 1u);
    EXPECT_EQ(r.link->GetCounters().SwitchPollsSent, 1u);
    EXPECT_EQ(r.link->GetCounters().PodFramesSent, 0u);

    // Started again, the cycle goes on where it stopped: the pod message.
    r.link->Start();
    EXPECT_TRUE(r.timers.DispatchTimer.GetEnabled());
    EXPECT_EQ(r.Advance(340), 1);
    EXPECT_EQ(r.link->GetCounters().PodFramesSent, 1u);
    EXPECT_TRUE(r.sim.WaitForFrames(IsPodMessage, 1, kWait));
}

TEST(PodLink, ObserverThatThrowsDoesNotStopTheLink) {
    LinkRig r;
    auto thrower = [](void*, int32_t, CMessagePacketBase*) { throw std::runtime_error("observer failed"); };
    r.link->Subscribe(0x90, thrower, nullptr);
    ASSERT_TRUE(r.StartAndWait());
    for (int i = 0; i < 2; ++i) {
        r.Advance(340);
        r.Advance(140);
        ASSERT_TRUE(WaitUntil([&] { return r.rec.PodCount() == size_t(i + 1); }));
    }
    // One more poll: its reply comes after anything the link could still
    // report of the first two rounds.
    r.Advance(340);
    ASSERT_TRUE(WaitUntil([&] { return r.rec.BoxCount() >= 3; }));
    EXPECT_EQ(r.rec.PodCount(), 2u);  // each packet reported once
    EXPECT_EQ(r.rec.BoxCount(), 3u);
    EXPECT_NE(LastErrorText().find("observer failed"), std::string::npos);
}

TEST(PodLink, MissingPortIsReportedAndOpensOnTheNextRestart) {
    // The record names a port with no device behind it.
    LinkRig r([](FakeEnv& e) { e.rig.PodCommsPort = "COM9"; });
    r.map.Map("COM9", (r.dir.Path() / "no-such-device").string());
    r.link->Start();
    ASSERT_TRUE(WaitUntil([&] { return r.link->IsInitialised() && r.timers.DispatchTimer.GetOwner() == r.link.get(); }));
    EXPECT_FALSE(r.link->IsPortOpen());
    // Frames are still built and reported, just not written anywhere.
    r.Advance(340);
    r.Advance(140);
    EXPECT_EQ(r.rec.RawCount("$TX-02-55-80-70-"), 1u);
    EXPECT_EQ(r.rec.RawCount("$TX-02-55-72-71-"), 1u);
    EXPECT_EQ(r.link->GetCounters().PodFramesSent, 1u);
    EXPECT_EQ(r.sim.BytesRead(), 0u);

    // The device turns up; the link's port alarm is cleared by a restart.
    testsupport::PtyPair dev(r.map, "COM9");
    testsupport::DeviceSimulator devSim(dev.MasterFd());
    devSim.AddDevice(std::make_shared<testsupport::PodDevice>());
    devSim.Start();
    // The port holder may open the device by itself before the restart is
    // done; the restart then opens it afresh and drops what was on the line,
    // the switch box's answer to a poll sent meanwhile too. So the clock
    // moves once the restart's own port is open.
    const uint32_t opens = r.link->GetPortOpenCount();
    r.link->RestartLink();
    ASSERT_TRUE(WaitUntil(
        [&] { return r.link->GetPortOpenCount() > opens && r.link->IsPortOpen() && dev.LineBaud() == 19200; }));
    r.Advance(340);
    ASSERT_TRUE(devSim.WaitForFrames(IsPoll, 1, kWait));
    EXPECT_TRUE(WaitUntil([&] { return r.rec.BoxCount() == 1; }));
    r.link.reset();
    devSim.Stop();
}

TEST(PodLink, StatusLinesOnTheFeedbackChannels) {
    EnableFeedback();
    SetFeedbackCallback(&FeedbackLines::Capture);
    {
        LinkRig r;
        ASSERT_TRUE(r.StartAndWait());
        EXPECT_TRUE(FeedbackLines::Has(22, ""));  // the link (re)started
        r.Advance(340);
        EXPECT_TRUE(FeedbackLines::Has(1, "Tx-P:0-S:1 -- Rx-G:0-B:0-P:0-S:0"));
        // The switch box's reply, counted once its last byte is handled.
        EXPECT_TRUE(WaitUntil([] { return FeedbackLines::Has(1, "Tx-P:0-S:1 -- Rx-G:1-B:0-P:0-S:1"); }));
        r.Advance(140);
        EXPECT_TRUE(WaitUntil([] { return FeedbackLines::Has(1, "Tx-P:1-S:1 -- Rx-G:2-B:0-P:1-S:1"); }));
    }
    SetFeedbackCallback(nullptr);
    DisableFeedback();
}
