// Both variable-rate links over a pseudo-terminal, with the simulator as the
// controller and switch box: the bytes of the first ticks, live data into
// records and alarms, the reset countdown, restarts, the hold message at
// stop and the comms log.
#include <gtest/gtest.h>

#include <regex>

#include "tests/VRC/VrcLinkFixture.h"

using namespace vrctest;
using testsupport::VrcFrame;
using testsupport::VrcSim;

namespace {

// Drives the two link classes against a far end that records what the link writes and can answer
// it. A test fills in the record, builds the link with Make, starts it and then moves a
// hand-driven clock, because the ticks are what make the link send. After a start the order is
// brightness, 20 ms later a run message, then poll and run message in turn, 480 ms apart on the
// VRC8000 and 495 ms on the VRC8500. Replies arrive in their own time, so the tests wait for a
// frame or a recorded line before they look at records and alarms.
constexpr auto kWait = std::chrono::milliseconds(3000);

// The default VRC8000 record's run message with the given run state and
// first target rate x10.
Bytes DefaultRun8000(uint8_t runState, uint16_t rate1) {
    // One brace list: inserting into a vector made from a shorter one makes
    // GCC 12 warn falsely at -O2 (-Warray-bounds).
    Bytes f = {0x02, 0x01, 0x38, 0, 0, 0, 0, 0x46, 0x02, 0x46, 0x02, 0x46, 0x02, 0x46, 0x02,
               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
               0x04, 0xAE, 0x04, 0xAE, 0x04, 0xAE, 0x04, 0xAE,
               0x03, 0xE8, 0x03, 0xE8, runState, 0, 0, 0, 0, uint8_t(rate1 >> 8), uint8_t(rate1), 0, 0, 0,
               0, 0, 0, 0x05, 0x00, 0x00};
    // The check byte is taken over the 59 bytes built so far, and the closing 0x03 makes 61. The
    // data starts after three header bytes and is 0x38 = 56 bytes long, so runState at byte 43 is
    // the data[40] that the tests read.
    f.push_back(XorOf(f, f.size()));
    f.push_back(0x03);
    return f;
}

}  // namespace

TEST(VrcLinkOverPty, FirstTicksSendBrightnessRunMessageAndPoll) {
    Pty8000 rig(9, VrcSim::Model::VRC8000);
    rig.opts.brightness = 7;
    rig.Make();
    for (int i = 0; i < 4; ++i) rig.link->SetRateSource(1, i);
    // The run message carries whole tenths: 12.34 goes out as 123, which DefaultRun8000 splits
    // into 0x00 and 0x7B.
    rig.link->SetTargetRate(12.34, 0);
    ASSERT_TRUE(rig.StartAndWait());
    EXPECT_EQ(rig.pty.LineBaud(), 9600);

    rig.Advance(480);
    ASSERT_TRUE(rig.sim.WaitForFrames(VrcSim::IsBrightness, 1, kWait));
    // Brightness 7 shows up in the 0x17. The check byte is not an XOR here: 0x44 + 0x8F + 0x17 is
    // 0xEA, and its complement is 0x15.
    EXPECT_EQ(rig.sim.Frames()[0].raw, (Bytes{0x02, 0x44, 0x8F, 0x17, 0x00, 0x00, 0x00, 0x15, 0x03}));
    rig.Advance(20);
    ASSERT_TRUE(rig.sim.WaitForFrames(VrcSim::IsRun, 1, kWait));
    EXPECT_EQ(rig.sim.Frames()[1].raw, DefaultRun8000(1, 123));
    rig.Advance(480);
    ASSERT_TRUE(rig.sim.WaitForFrames(VrcSim::IsPoll, 1, kWait));
    // The same check with a carry: 0x55 to 0x50 add up to 0x24E, folding the 2 back into the low
    // byte gives 0x50, and the complement is 0xAF.
    EXPECT_EQ(rig.sim.Frames()[2].raw, (Bytes{0x02, 0x55, 0x80, 0x70, 0x04, 0xB5, 0x50, 0x00, 0x00, 0x00, 0xAF, 0x03}));
    EXPECT_EQ(rig.sim.Frames().size(), 3u);
    // The simulator answered both: a live packet and a switch-box reply.
    EXPECT_TRUE(WaitUntil([&] { return rig.rec.LiveLines() == 1 && rig.rec.BoxLines() == 1; }));
}

TEST(VrcLinkOverPty, TerminalControllerPutsTheLinkOnCom1At19200) {
    Pty8000 rig(9, VrcSim::Model::VRC8000);
    // This flag overrides the port set in the record: CommsPort is rewritten to COM1, and the line
    // runs at 19200 instead of 9600.
    rig.work.SetRQ9000Present(true);
    testsupport::PtyPair com1(rig.map, "COM1");
    rig.Make();
    rig.link->Start();
    ASSERT_TRUE(WaitUntil([&] { return rig.link->IsPortOpen(); }));
    EXPECT_EQ(com1.LineBaud(), 19200);
    EXPECT_TRUE(com1.LineIsRaw8N1());
    EXPECT_EQ(rig.record.CommsPort.Get(), "COM1");
    // com1 is declared after rig and is therefore destroyed first, so the link has to go before
    // its line does.
    rig.link.reset();
}

TEST(VrcLinkOverPty, LiveDataRaisesAndClearsAlarms) {
    Pty8000 rig(9, VrcSim::Model::VRC8000);
    auto& r = rig.record;
    r.FanEnabled = true;
    r.LowFanAlarm = 2000;
    auto& b1 = *r.GetBin(1);
    b1.DriveType = 1;
    b1.DriveEnabled = true;
    b1.BinLowEnabled = true;
    b1.RatioEnabled = true;
    b1.ProdCal->IsSetup = true;
    rig.Make();
    rig.link->SetSectionsActive();
    testsupport::PodDevice::SwitchBox box;
    box.switches[0] = 2;
    rig.sim.SetSwitchBox(box);
    vs::Live low;
    low.status = {3, 0, 0, 0};
    low.binRate = {500, 0, 0, 0};
    low.levelStates = 0x01;
    low.fan = 800;
    low.ratio = {1200, 0, 0, 0};  // above RatioAlarmHigh 1098: drive slow
    rig.sim.SetLive(low);
    ASSERT_TRUE(rig.StartAndWait());
    rig.Advance(480);  // brightness
    rig.Advance(20);   // run message -> live
    rig.Advance(480);  // poll -> switch box: bin 1 running
    // The run message goes out one tick before the poll, so the live packet is decoded while the
    // drive state is still 0. Fan 800 under the limit of 2000 alarms at once, but the low bin
    // depends on the drive state and needs the next live packet.
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.LiveLines() == 1 && rig.rec.BoxLines() == 1; }));
    EXPECT_EQ(b1.DriveState, 3);
    EXPECT_TRUE(rig.Active(eai_VRC_FAN_SLOW));
    EXPECT_TRUE(rig.Active(eai_VRC_UNIT_ON_HOLD));
    EXPECT_FALSE(rig.Active(eai_VRC_BIN1_LOW)) << "drive state was 0 when the first live packet came";
    // Live rates come in tenths, so 500 reads as 50.0.
    EXPECT_DOUBLE_EQ(b1.ActualRate, 50.0);

    rig.Advance(480);  // run message -> live with the drive running
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.LiveLines() == 2; }));
    EXPECT_TRUE(rig.Active(eai_VRC_BIN1_LOW));
    EXPECT_TRUE(rig.Active(eai_VRC_DRIVE1_SLOW));

    // Only level, fan and ratio change. The drive keeps running, so the alarms must clear because
    // the values are good and not because the drive stopped.
    vs::Live good = low;
    good.levelStates = 0;
    good.fan = 3000;
    good.ratio = {1000, 0, 0, 0};
    rig.sim.SetLive(good);
    rig.Advance(480);  // poll
    rig.Advance(480);  // run message -> live
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.LiveLines() == 3; }));
    EXPECT_FALSE(rig.Active(eai_VRC_FAN_SLOW));
    EXPECT_FALSE(rig.Active(eai_VRC_UNIT_ON_HOLD));
    EXPECT_FALSE(rig.Active(eai_VRC_BIN1_LOW));
    EXPECT_FALSE(rig.Active(eai_VRC_DRIVE1_SLOW));
    EXPECT_TRUE(rig.Active(eai_VRC_RESET_LOAD_AREA));
    EXPECT_FALSE(rig.work.GetPodOnHold());
}

TEST(VrcLinkOverPty, ResetCountdownRunsOverFiveLivePackets) {
    Pty8000 rig(9, VrcSim::Model::VRC8000);
    rig.Make();
    rig.sim.AnswerSwitchBox(false);
    vs::Live l;
    // Bit 0x02 starts the countdown at 5 and sets ResetAck. It is taken away again after the first
    // packet, so the later packets only count down.
    l.aux = 0x02;
    rig.sim.SetLive(l);
    ASSERT_TRUE(rig.StartAndWait());
    rig.Advance(480);
    rig.Advance(20);
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.LiveLines() == 1; }));
    EXPECT_EQ(rig.link->GetResetCountdown(), 5);
    EXPECT_EQ(rig.record.ResetAck, 1);
    l.aux = 0;
    rig.sim.SetLive(l);
    // The acknowledgement goes out in the next run message.
    rig.Advance(480);
    rig.Advance(480);
    ASSERT_TRUE(rig.sim.WaitForFrames(VrcSim::IsRun, 2, kWait));
    // data[55] is the last of the 56 data bytes and carries ResetAck.
    EXPECT_EQ(rig.FramesOf(VrcSim::IsRun)[1].data[55], 1);
    // Packet 1 set the count to 5, so packet n leaves 6 - n: 4 after packet 2 and 0 after packet
    // 6. The two ticks that end each pass are the poll and the run message that fetches packet n +
    // 1; with one tick the next wait would run out.
    for (int n = 2; n <= 6; ++n) {
        ASSERT_TRUE(WaitUntil([&] { return rig.rec.LiveLines() == size_t(n); })) << n;
        EXPECT_EQ(rig.link->GetResetCountdown(), 6 - n);
        rig.Advance(480);
        rig.Advance(480);
    }
    EXPECT_EQ(rig.record.ResetAck, 0);
}

TEST(VrcLinkOverPty, StopSendsTheHoldMessageLastAndReleasesTheClock) {
    Pty8000 rig(9, VrcSim::Model::VRC8000);
    rig.Make();
    for (int i = 0; i < 4; ++i) rig.link->SetRateSource(1, i);
    // This turns the run state byte to 0. Without it data[40] would be 1 from the start, and a 1
    // at the end would prove nothing about the stop.
    rig.link->SetSectionsActive();
    ASSERT_TRUE(rig.StartAndWait());
    rig.Advance(480);
    rig.Advance(20);
    ASSERT_TRUE(rig.sim.WaitForFrames(VrcSim::IsRun, 1, kWait));
    EXPECT_EQ(rig.FramesOf(VrcSim::IsRun)[0].data[40], 0) << "running";

    // A prime that is still running does not keep the controller going.
    rig.record.PrimeActive = true;
    rig.link->Terminate();
    rig.link->WaitFor();
    EXPECT_EQ(rig.timers.DispatchTimer.GetOwner(), nullptr);
    EXPECT_FALSE(rig.timers.DispatchTimer.GetEnabled());
    ASSERT_TRUE(rig.sim.WaitForFrames(VrcSim::IsRun, 2, kWait));
    // Five seconds have room for ten ticks of 480 ms, so a clock still tied to the link would put
    // more frames behind the hold message.
    rig.Advance(5000);  // no tick after the release
    rig.link->OnDispatchTimer();  // and a late tick writes nothing
    // The simulator might not have read a late frame yet, so the link's own last frame is compared
    // as well as the last one on the line.
    EXPECT_EQ(rig.link->GetLastSentFrame(), DefaultRun8000(1, 0)) << "nothing handed to the port after the hold";
    const auto frames = rig.sim.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(VrcSim::IsRun(frames.back()));
    EXPECT_EQ(frames.back().data[40], 1) << "hold";
    EXPECT_EQ(frames.back().raw, DefaultRun8000(1, 0));
    EXPECT_TRUE(rig.record.Hold);
}

TEST(VrcLinkOverPty, RestartDropsTheOpenFrameAndReopensThePort) {
    Pty8000 rig(9, VrcSim::Model::VRC8000);
    rig.Make();
    // With both answers off, the link receives only the bytes this test sends, which makes the
    // packet count below exact.
    rig.sim.AnswerRun(false);
    rig.sim.AnswerSwitchBox(false);
    ASSERT_TRUE(rig.StartAndWait());
    vs::Live l;
    l.version = "ABCDEFGHIJ";
    const Bytes frame = Live8000(l);
    // A 0x02 in the tail could be taken as the start of a new frame and swallow the good frame
    // behind it, so the sample must hold none after its header.
    for (uint8_t b : Bytes(frame.begin() + 3, frame.end())) ASSERT_NE(b, 0x02);
    // The half frame must be read before the restart: park the link, let the
    // bytes arrive, resume it and wait until it has taken them off the line
    // (a restart is applied between passes, after the bytes read are fed).
    rig.link->Pause();
    rig.sim.Send(Bytes(frame.begin(), frame.begin() + 30));
    ASSERT_TRUE(WaitUntil([&] { return rig.pty.PendingToLink() == 30; }));
    rig.link->Start();
    ASSERT_TRUE(WaitUntil([&] { return rig.pty.PendingToLink() == 0; }));
    rig.link->RestartLink();
    ASSERT_TRUE(WaitUntil([&] {
        return rig.timers.DispatchTimer.GetOwner() == rig.link.get() && rig.link->IsPortOpen();
    }));
    Bytes rest(frame.begin() + 30, frame.end());
    // The line now carries the cut frame from byte 30 on, then the same frame whole, then the
    // marker. If the first 30 bytes outlived the restart, the tail would complete them and the
    // count would be 3 instead of 2.
    rest.insert(rest.end(), frame.begin(), frame.end());
    // A marker frame behind them: once its line is out, everything before
    // it has been taken.
    vs::Live marker = l;
    marker.version = "MARKER0001";
    const Bytes last = Live8000(marker);
    rest.insert(rest.end(), last.begin(), last.end());
    rig.sim.Send(rest);
    ASSERT_TRUE(WaitUntil([&] { return rig.record.VersionText.Get() == "MARKER0001" && rig.rec.LiveLines() >= 2; }));
    EXPECT_EQ(rig.rec.LiveCount(), 2u) << "the cut frame's tail makes no packet";
    for (const auto& line : rig.rec.Raw()) EXPECT_EQ(line.find("-BAD"), std::string::npos) << line;

    // A new port name is taken on the next pass.
    testsupport::PtyPair other(rig.map, "COM6");
    rig.link->SetCommPort("COM6");
    rig.link->RestartLink();
    ASSERT_TRUE(WaitUntil([&] { return rig.timers.DispatchTimer.GetOwner() == rig.link.get() && rig.link->IsPortOpen(); }));
    EXPECT_EQ(rig.link->GetPortName(), "COM6");
    // A restart begins the message order anew, so the first tick sends the nine-byte brightness
    // frame again.
    rig.Advance(480);
    EXPECT_EQ(other.Read(9, kWait).size(), 9u) << "the brightness frame goes out on the new port";
    rig.link.reset();  // before its line goes away
}

TEST(VrcLinkOverPty, MissingPortStillLogsTheControllerMessages) {
    Harness8000 h(9);
    h.record.CommsPort = "COM9";  // nothing mapped there
    h.Make();
    h.link->Start();
    // The port never opens in this test, so owning the clock is the sign that the link is ready
    // for ticks.
    ASSERT_TRUE(WaitUntil([&] { return h.timers.DispatchTimer.GetOwner() == h.link.get(); }));
    EXPECT_FALSE(h.link->IsPortOpen());
    // The first 500 ms cover brightness at 480 and the run message at 500, the second the poll at
    // 980. The next run message would be due at 1460, so each is counted once.
    h.timers.DispatchTimer.Advance(std::chrono::milliseconds(500));
    h.timers.DispatchTimer.Advance(std::chrono::milliseconds(500));
    size_t run = 0, poll = 0;
    for (const auto& line : h.rec.Raw()) {
        // Searching backwards from position 0 is a starts-with test, and its result adds 0 or 1.
        // The run message is matched by its header alone, the poll in full.
        run += line.rfind("$TX-02-01-38-", 0) == 0;
        poll += line == "$TX-02-55-80-70-04-B5-50-00-00-00-AF-03-\n";
    }
    EXPECT_EQ(run, 1u);
    EXPECT_EQ(poll, 1u);
}

TEST(VrcLinkOverPty, CommsLogHasTheBannerAndEveryFrame) {
    Pty8000 rig(9, VrcSim::Model::VRC8000);
    rig.Make();
    ASSERT_TRUE(rig.StartAndWait());
    rig.Advance(480);
    rig.Advance(20);
    rig.Advance(480);
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.LiveLines() == 1 && rig.rec.BoxLines() == 1; }));
    // Destroying the link adds the final run message to the log, and the file is read only after
    // its writer is gone.
    rig.link.reset();
    const std::string log = ReadFile(rig.dir / "VRC8000Comms.Log");
    const std::string stamp = R"(\d{8}-\d{2}:\d{2}:\d{2}\.\d{3}-->)";
    // The match spans the whole file: three stamped banner lines, then nothing but stamped TX or
    // RX entries. A single torn or unstamped line fails it.
    const std::regex whole("^" + stamp + "-{55}\n" + stamp + "---------------- Session Stared -----------------------\n" +
                           stamp + "-{55}\n" + "(" + stamp + R"(\$(TX|RX)-[^\n]*\n)+$)");
    EXPECT_TRUE(std::regex_match(log, whole)) << log;
    // Without a brightness set by the test the value byte is 0x1A, so the check byte becomes 0x12:
    // 0x44 + 0x8F + 0x1A is 0xED, complemented. The live packet is logged with spaces between its
    // bytes, the other frames with dashes.
    for (const char* needle : {"-->$TX-02-44-8F-1A-00-00-00-12-03-\n", "-->$TX-02-01-38-",
                               "-->$TX-02-55-80-70-04-B5-50-00-00-00-AF-03-\n", "-->$RX-02 11 46 ",
                               "-->$RX-02-55-70-80-12-A7-50-01-"}) {
        EXPECT_NE(log.find(needle), std::string::npos) << needle;
    }
    // Run message (2 with the final one), brightness, poll, live, switch box.
    size_t lines = 0;
    for (char c : log) lines += c == '\n';
    EXPECT_EQ(lines, 3u + 6u);
}

TEST(VrcLinkOverPty, Vrc8500ExchangesItsOwnFrames) {
    Pty8500 rig(11, VrcSim::Model::VRC8500);
    auto& r = rig.record;
    auto& b2 = *r.GetBin(2);
    b2.LiquidPressureEnabled = true;
    b2.LiquidPressureHighAlarm = 100.0;
    r.PumpEnabled2 = true;
    r.SlowPump2Alarm = 100;
    r.AirEnabled1 = true;
    r.LowAir1Alarm = 1.0;
    r.DepthEnabled = true;
    r.DepthHoldPoint = 40;
    rig.Make();
    rig.link->SetSectionsActive();
    vs::Live l;
    l.status = {3, 0, 0, 0};
    // Bins count from 1 and these arrays from 0, so index 1 belongs to bin 2. The 2211 counts read
    // as 600, well above the alarm limit of 100.
    l.analog[1] = 573 + 1638;  // 600.00
    // The depth input runs backwards: 4095 counts are 0 %, below the hold point of 40, and 0
    // counts are 99 %.
    l.analog[5] = 4095;        // depth 0 %
    l.analog[6] = 0;           // air 0.00
    // fan2 is what the pump 2 alarm looks at. Zero raises the stop alarm, and the 500 set later
    // lies above the limit of 100 and clears it.
    l.fan2 = 0;
    rig.sim.SetLive(l);
    ASSERT_TRUE(rig.StartAndWait());
    rig.Advance(495);
    rig.Advance(20);
    ASSERT_TRUE(rig.sim.WaitForFrames(VrcSim::IsRun, 1, kWait));
    const VrcFrame run = rig.FramesOf(VrcSim::IsRun)[0];
    EXPECT_EQ(run.type, 0x04);
    // The length byte 0x4B stands for 75 data bytes; three header bytes, the check byte and the
    // closing byte make 80.
    EXPECT_EQ(run.raw.size(), 80u);
    EXPECT_TRUE(run.checksOk);
    EXPECT_EQ(run.data[40], 0) << "tPodState 0 after SetSectionsActive";
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.LiveLines() == 1; }));
    EXPECT_TRUE(rig.Active(eai_VRC_LIQUID2_HIGH));
    EXPECT_TRUE(rig.Active(eai_VRC_PUMP2_STOP));
    EXPECT_TRUE(rig.Active(eai_VRC_AIR_PRESSURE_LOW));
    EXPECT_TRUE(rig.Active(eai_VRC_DEPTH_HOLD));
    EXPECT_TRUE(rig.work.GetPodOnHold());
    EXPECT_NEAR(r.LiquidPressure[1], 600.0, 1e-9);

    l.analog[1] = 600;
    l.analog[5] = 0;    // depth 99 %
    l.analog[6] = 700;  // air 1.55
    l.fan2 = 500;
    rig.sim.SetLive(l);
    rig.Advance(495);  // poll
    rig.Advance(495);  // run -> live
    ASSERT_TRUE(WaitUntil([&] { return rig.rec.LiveLines() == 2; }));
    EXPECT_FALSE(rig.Active(eai_VRC_LIQUID2_HIGH));
    EXPECT_FALSE(rig.Active(eai_VRC_PUMP2_STOP));
    EXPECT_FALSE(rig.Active(eai_VRC_AIR_PRESSURE_LOW));
    EXPECT_FALSE(rig.Active(eai_VRC_DEPTH_HOLD));
    EXPECT_FALSE(rig.work.GetPodOnHold());

    rig.link.reset();
    // The simulator outlives the link and reads the line in its own time, so the hold message may
    // turn up after reset has returned.
    EXPECT_TRUE(WaitUntil([&] {
        const auto frames = rig.sim.Frames();
        return VrcSim::IsRun(frames.back()) && frames.back().data[40] == 1;
    })) << "hold last";
    EXPECT_EQ(r.tPodState, 1);
    const std::string log = ReadFile(rig.dir / "VRC8500Comms.Log");
    // This log writes frames out by field, so a label follows the header where the VRC8000 log has
    // the bytes.
    EXPECT_NE(log.find("-->$TX-02-04-4B-DRIVE TYPES->"), std::string::npos);
    EXPECT_NE(log.find("-->$RX-02-14-6E-RATE->"), std::string::npos);
}
