// The VRC8000 link without its thread: the frames its ticks build, and what
// received frames do to the records, the work state and the alarms.
#include <gtest/gtest.h>

#include <regex>

#include "tests/VRC/VrcLinkFixture.h"

using namespace vrctest;

namespace {

// A running bin: drive type DC motor, enabled, calibrated, switched on.
void RunningBin(CVRC8000BinParams& b) {
    // The calibration flag has to go with the rest. ResetRequestHoldsTheDriveStatesForFivePackets
    // shows that a status of 3 turns into drive state 5 once IsSetup is false, so without it the
    // first packet would take the bin out of state 3.
    b.DriveType = 1;
    b.DriveEnabled = true;
    b.ProdCal->IsSetup = true;
    b.DriveState = 3;
}

}  // namespace

// The link settles its port while Make() builds it, so each block sets the controller flag and the
// stored port first. With rig 9 and the RQ9000 present, COM1 at 19200 wins over the stored COM4
// and is written back to the record. Without the controller the stored port stays and the rate is
// 9600.
TEST(Vrc8000Link, PortFollowsTheTerminalController) {
    {
        Harness8000 h(9);
        h.work.SetRQ9000Present(true);
        h.record.CommsPort = "COM4";
        h.Make();
        EXPECT_EQ(h.link->GetPortName(), "COM1");
        EXPECT_EQ(h.link->GetBaudRate(), 19200);
        EXPECT_EQ(h.record.CommsPort.Get(), "COM1");
        EXPECT_EQ(h.link->GetId(), 8001u);
        EXPECT_EQ(h.link->GetName(), "VRCInterface");
    }
    {
        Harness8000 h(9);
        h.record.CommsPort = "COM4";
        h.Make();
        EXPECT_EQ(h.link->GetPortName(), "COM4");
        EXPECT_EQ(h.link->GetBaudRate(), 9600);
    }
    {
        Harness8000 h(2);  // not this link's rig: the record is left alone
        h.work.SetRQ9000Present(true);
        h.record.CommsPort = "COM4";
        h.Make();
        EXPECT_EQ(h.record.CommsPort.Get(), "COM4");
    }
}

// The controller message and the switch-box poll take alternate ticks, and a pending brightness
// frame goes ahead of both. Many tests below rest on this order: one Tick() uses up the first
// brightness frame, and later an extra Tick() passes over the poll.
TEST(Vrc8000Link, TicksSendBrightnessThenRunMessageAndPollInTurn) {
    Harness8000 h(9);
    h.opts.brightness = 10;
    h.Make();
    h.TakeClock(480);
    EXPECT_EQ(h.Tick(), (Bytes{0x02, 0x44, 0x8F, 0x1A, 0x00, 0x00, 0x00, 0x12, 0x03}));
    // The brightness frame shortens the wait to 20 so that the run message follows quickly. The
    // run message then puts back the 480 taken from the clock settings.
    EXPECT_EQ(h.timers.DispatchTimer.GetInterval(), 20u);
    const Bytes run = h.Tick();
    ASSERT_EQ(run.size(), 61u);
    EXPECT_EQ(run[1], 0x01);
    EXPECT_EQ(h.timers.DispatchTimer.GetInterval(), 480u);
    EXPECT_EQ(h.Tick(), (Bytes{0x02, 0x55, 0x80, 0x70, 0x04, 0xB5, 0x50, 0x00, 0x00, 0x00, 0xAF, 0x03}));
    EXPECT_EQ(h.Tick()[1], 0x01);
    // Without a port the brightness frame is neither logged nor seen; the
    // other frames are.
    const auto raw = h.rec.Raw();
    // Four ticks leave three entries, run, poll and run, so index 1 is the poll.
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(raw[1], "$TX-02-55-80-70-04-B5-50-00-00-00-AF-03-\n");
    // The code passed with a raw line is its length in characters. For the poll that is 4 for
    // "$TX-", 12 bytes at 3 characters each and the line end, 41 in all.
    EXPECT_EQ(h.rec.rawCodes[1], int32_t(raw[1].size()));

    // Brightness levels: 0 is 1, above 10 is 10.
    h.opts.brightness = 0;
    // A change of the option alone sends nothing here; the request puts a new brightness frame on
    // the next tick. The level sits in the low half of the fourth byte with 0x10 added, so level 1
    // is 0x11 and level 10 is 0x1A.
    h.link->RequestBrightnessUpdate();
    EXPECT_EQ(h.Tick()[3], 0x11);
    h.opts.brightness = 25;
    h.link->RequestBrightnessUpdate();
    EXPECT_EQ(h.Tick()[3], 0x1A);
}

TEST(Vrc8000Link, APauseThatComesDuringATickIsNotUndoneByIt) {
    Harness8000 h(9);
    h.record.CommsPort = "COM9";  // nothing there
    h.Make();
    h.TakeClock(480);
    h.Tick();  // brightness
    // The hook pauses the link while the tick is still at work. That tick still sends its run
    // message, but whatever it does to the timer afterwards must leave it disabled.
    h.opts.duringTick = [&] { h.link->Pause(); };
    EXPECT_EQ(h.Tick()[1], 0x01);
    // Taken out again so that no later tick calls Pause() through the hook.
    h.opts.duringTick = nullptr;
    EXPECT_FALSE(h.timers.DispatchTimer.GetEnabled());
    const uint64_t ticks = h.timers.DispatchTimer.GetTickCount();
    // 5000 ms is more than ten periods of 480, so a timer still running would have to raise the
    // tick count.
    h.timers.DispatchTimer.Advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(h.timers.DispatchTimer.GetTickCount(), ticks) << "a paused link sends nothing";

    h.link->Start();
    EXPECT_TRUE(h.timers.DispatchTimer.GetEnabled());
}

// The link type and the rig type differ here: a VRC8000 link on rig 11. The brightness frame and
// the poll still go out, but the turn of the controller message passes without a frame.
TEST(Vrc8000Link, AnotherRigsTypeSendsOnlyThePoll) {
    Harness8000 h(11);
    h.Make();
    h.Tick();  // brightness
    const Bytes brightness = h.link->GetLastSentFrame();
    // Tick() returns the last frame sent, so getting the brightness frame a second time means that
    // this tick sent nothing.
    EXPECT_EQ(h.Tick(), brightness) << "no controller message for another controller type";
    EXPECT_EQ(h.Tick()[1], 0x55);
}

// Every bin gets its own values, offset by its index, so that a swapped bin or field shows up. The
// frame holds 3 header bytes, 56 data bytes, a checksum and the end byte, 61 in all, and words go
// out high byte first.
TEST(Vrc8000Link, RunMessageCarriesTheRecordsAndRates) {
    Harness8000 h(9);
    const int driveTypes[4] = {1, 4, 3, 2};
    for (int i = 0; i < 4; ++i) {
        auto& b = *h.record.GetBin(i + 1);
        b.DriveType = int8_t(driveTypes[i]);
        b.PWM = 70 + i;
        b.MotorFactor = 2 + i;
        b.ProdCal->CalValue = 123.456 + i;
        b.RatioAlarmPoint = 1198 + i;
        b.DriveState = i;
    }
    h.record.tWheelFactor = 0x1234;
    h.record.tMachineWidth = 6000;
    h.record.tPrimeTimer = 5;
    h.record.ResetAck = 1;
    h.Make();
    // Rate sources and target rates count bins from 0 while GetBin() counts from 1. Source 1
    // leaves the value of SetTargetRate() alone; with source 0 the bin's own RequiredRate would
    // take its place.
    h.link->SetRateSource(1, 0);  // the kernel's value stays
    h.link->SetRateSource(1, 1);
    h.link->SetRateSource(1, 2);
    h.link->SetRateSource(1, 3);
    h.link->SetTargetRate(12.34, 0);
    h.link->SetTargetRate(1e12, 1);  // saturates, never wraps
    h.link->SetTargetRate(-5.0, 2);
    h.link->SetTargetRate(6553.5, 3);
    h.Tick();
    const Bytes f = h.Tick();
    ASSERT_EQ(f.size(), 61u);
    // 0x38 is 56, the number of data bytes from index 3 to index 58. Checksum and end byte are not
    // part of it.
    EXPECT_EQ((Bytes{f[0], f[1], f[2]}), (Bytes{0x02, 0x01, 0x38}));
    // PWM and motor factor alternate bin by bin. Bin 2 has drive type 4, so its PWM of 71 goes out
    // as 0 while its factor of 3 is still sent.
    EXPECT_EQ((Bytes{f[3], f[4], f[5], f[6]}), (Bytes{1, 4, 3, 2}));
    // PWM is not sent for drive type 4.
    EXPECT_EQ((Bytes{f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14]}), (Bytes{70, 2, 0, 3, 72, 4, 73, 5}));
    // Calibrations are sent in hundredths and cut, not rounded: 123.456 becomes 12345, and 126.456
    // for the fourth bin becomes 12645. Each takes four bytes, which puts the fourth at 15 + 3 * 4
    // = 27.
    EXPECT_EQ(U32(f, 15), 12345u);
    EXPECT_EQ(U32(f, 27), 12645u);
    EXPECT_EQ(U16(f, 31), 1198);
    EXPECT_EQ(U16(f, 37), 1201);
    EXPECT_EQ(U16(f, 39), 0x1234);
    EXPECT_EQ(U16(f, 41), 6000);
    EXPECT_EQ(f[43], 1) << "Hold is set by default";
    EXPECT_EQ((Bytes{f[44], f[45], f[46], f[47]}), (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(U16(f, 48), 123);  // 12.34 -> 0x00 0x7B
    // Rates go out in tenths and are held to 16 bits: 1e12 ends at 0xFFFF and -5.0 at 0. The last
    // bin's 6553.5 is exactly 65535, the largest rate that fits without being held.
    EXPECT_EQ(U16(f, 50), 0xFFFF);
    EXPECT_EQ(U16(f, 52), 0);
    EXPECT_EQ(U16(f, 54), 65535);
    EXPECT_EQ(f[56], 5);
    // The test speed stays 0 because no 2/10 ha test is being started by this message.
    EXPECT_EQ(f[57], 0);
    EXPECT_EQ(f[58], 1);
    EXPECT_EQ(f[59], XorOf(f, 59));
    EXPECT_EQ(f[60], 0x03);
    EXPECT_EQ(h.rec.LastRaw().substr(0, 13), "$TX-02-01-38-");
    EXPECT_EQ(h.rec.LastRaw().size(), 4u + 61 * 3 + 1);
}

// Source 0, the default, takes the bin's RequiredRate and source 2 the map rate. A number the link
// has no rule for, such as 7, leaves the target rate as it was set.
TEST(Vrc8000Link, RateSourcesPickBinOrMapRate) {
    Harness8000 h(9);
    h.record.GetBin(1)->RequiredRate = 80.0;
    h.Make();
    h.link->SetRateSource(2, 1);
    h.link->SetMapRate(55.5, 1);
    h.link->SetRateSource(7, 2);
    h.link->SetTargetRate(42.0, 2);
    h.Feed(Live8000({}));  // a live packet applies the sources
    EXPECT_DOUBLE_EQ(h.link->GetTargetRate(0), 80.0);
    EXPECT_DOUBLE_EQ(h.link->GetTargetRate(1), 55.5);
    EXPECT_DOUBLE_EQ(h.link->GetTargetRate(2), 42.0);
    EXPECT_EQ(h.link->GetRateSource(1), 2);
    // Bin indexes run from 0 to 3. An index of 4 reads as source 0 and rate 0.0.
    EXPECT_EQ(h.link->GetRateSource(4), 0);
    EXPECT_DOUBLE_EQ(h.link->GetTargetRate(4), 0.0);
}

// StartPrime() and TestRequest only leave a request in the record. The next run message turns the
// request into run state 2, clears it and sets the matching active flag, so the 2 is sent once.
TEST(Vrc8000Link, PrimeAndTestStartsLogTheirLineBeforeTheMessage) {
    Harness8000 h(9);
    h.record.tTenthHaSpeed = 8;
    h.Make();
    // With the sections off the run state would be 1 from the hold, and the 0 expected while the
    // prime runs could not be seen.
    h.link->SetSectionsActive();
    h.Tick();
    h.link->StartPrime();
    ASSERT_TRUE(h.record.PrimeRequest);
    Bytes f = h.Tick();
    EXPECT_EQ(f[43], 2);
    EXPECT_FALSE(h.record.PrimeRequest);
    EXPECT_TRUE(h.record.PrimeActive);
    h.Tick();  // poll
    EXPECT_EQ(h.Tick()[43], 0) << "while the prime runs";
    h.record.PrimeActive = false;

    h.record.TestRequest = true;
    h.Tick();
    f = h.Tick();
    EXPECT_EQ(f[43], 2);
    // The test speed travels in the same message that carries the start, here as the plain 8 of
    // the record.
    EXPECT_EQ(f[57], 8);
    EXPECT_TRUE(h.record.TestActive);
    EXPECT_FALSE(h.record.TestRequest);
    h.record.TestActive = false;

    // Imperial units: mph, truncated, with bit 7.
    h.opts.displayUnits = 1;
    h.record.TestRequest = true;
    h.Tick();
    // 8 km/h is 4.97 mph, cut to 4; with bit 7 set that gives 0x84.
    EXPECT_EQ(h.Tick()[57], 0x84);

    const std::string log = h.Log();
    const auto prime = log.find("-->-------------- Starting Prime ---------------------------\n");
    ASSERT_NE(prime, std::string::npos);
    // Both searches start at the prime line. If they land on the same spot, the first frame logged
    // after that line is the run message itself.
    EXPECT_EQ(log.find("$TX-02-01-38-", prime), log.find("$TX-", prime)) << "prime line comes first";
    EXPECT_NE(log.find("-->-------------- Starting 2/10 ha test ---------------------------\n"), std::string::npos);
    for (const auto& line : h.rec.Raw()) EXPECT_EQ(line.find("Starting"), std::string::npos) << "not for raw observers";
}

// The alarm is raised by hand, so the refusal depends on the alarm state and not on a received fan
// speed. As soon as the alarm is cleared the same call is accepted.
TEST(Vrc8000Link, PrimeIsRefusedWhileTheFanIsStoppedOrSlow) {
    Harness8000 h(9);
    h.record.FanEnabled = true;
    h.Make();
    h.alarms.Raise(eai_VRC_FAN_SLOW, 3, 1);
    h.link->StartPrime();
    EXPECT_FALSE(h.record.PrimeRequest);
    h.alarms.Clear(eai_VRC_FAN_SLOW);
    h.link->StartPrime();
    EXPECT_TRUE(h.record.PrimeRequest);
}

// A drive request replaces the run message on the controller's turns and stays selected until
// another message is chosen. That is why the setup frames below are read after a plain Tick() for
// the poll, without a new request.
TEST(Vrc8000Link, DriveMessages) {
    Harness8000 h(9);
    auto& b2 = *h.record.GetBin(2);
    b2.DriveType = 2;  // GATE_ACT: calibration value in place of the RPM
    b2.Counts = 600;
    b2.CalRPM = 1000;
    b2.ProdCal->CalValue = 321.9;
    h.Make();
    h.Tick();
    h.link->RequestDriveCalibration(2);
    h.link->RequestDriveCalibration(5);  // ignored
    // The request for drive 5 is out of range and leaves the earlier selection of drive 2 in
    // place.
    EXPECT_EQ(h.record.SelectedDrive, 2);
    Bytes f = h.Tick();
    // Drives are numbered from 0 on the wire, so drive 2 goes out as 0x01, followed by its drive
    // type 2.
    EXPECT_EQ(f, (Bytes{0x02, 0x02, 0x06, 0x01, 0x02, 0, 0, 0, 0, XorOf(f, 9), 0x03}));

    h.link->SendDriveSetup(2);
    EXPECT_EQ(h.record.SetupCount, 1);
    h.Tick();
    f = h.Tick();
    // Counts of 600 is 0x0258. The next word holds the calibration value 321.9 cut to 321, which
    // is 0x0141, since drive type 2 sends that in place of the RPM.
    EXPECT_EQ(f, (Bytes{0x02, 0x03, 0x0A, 0x01, 0x02, 0x02, 0x58, 0x01, 0x41, 0, 1, 0, 0, XorOf(f, 13), 0x03}));
    b2.DriveType = 3;  // GEARBOX
    h.Tick();
    f = h.Tick();
    // The word at index 7 depends on the drive type at the time of sending: 0 for type 3, CalRPM
    // for type 1.
    EXPECT_EQ(U16(f, 7), 0);
    b2.DriveType = 1;
    h.Tick();
    f = h.Tick();
    EXPECT_EQ(U16(f, 7), 1000);

    // Without this the drive setup would go on taking the controller's turn.
    h.link->SelectRunMessage();
    h.Tick();
    EXPECT_EQ(h.Tick()[1], 0x01);
}

TEST(Vrc8000Link, LiveDataFillsTheRecords) {
    Harness8000 h(9);
    h.record.tMachineWidth = 12;
    h.Make();
    // A starting total other than 0 shows that wheel counts are added to it and do not replace it:
    // 100 + 40 = 140.
    h.work.SetVrcWheelPulseTotal(100);
    vs::Live l;
    l.binRate = {1234, 0, 0, 0};
    // One bit per bin, counted from bit 0, so 0x02 is the second bin.
    l.levelStates = 0x02;
    // The top bit is a flag and not part of the ratio; the record receives 1000.
    l.ratio = {0x8000 | 1000, 0, 0, 0};
    l.binRaw = {11, 12, 13, 14};
    l.shaftRaw = {21, 22, 23, 24};
    l.status = {3, 2, 0, 0};
    l.weight = {1, 2, 3, 4};
    l.clutch = 2;
    l.speed = 95;
    l.wheel = 40;
    l.fan = 3000;
    l.pressure = 255;
    l.depth = 128;
    l.aux = 1;
    l.podState = 1;
    l.area = 0;
    l.distance = 7;
    l.version = "ABCDEFGHIJ";
    h.Feed(Live8000(l));
    ASSERT_EQ(h.rec.LiveCount(), 1u);
    EXPECT_EQ(h.record.ClutchState, 2);
    EXPECT_EQ(h.record.GroundSpeedRaw, 95);
    EXPECT_EQ(h.record.WheelCounts, 40);
    EXPECT_EQ(h.work.GetVrcWheelPulseTotal(), 140);
    EXPECT_EQ(h.record.FanSpeed, 3000);
    EXPECT_EQ(h.record.PressureRaw, 255);
    EXPECT_EQ(h.record.DepthRaw, 128);
    EXPECT_EQ(h.record.AuxData, 1);
    EXPECT_EQ(h.record.PodState, 1);
    EXPECT_EQ(h.record.DistanceCount, 7);
    EXPECT_EQ(h.record.VersionText.Get(), "ABCDEFGHIJ");
    EXPECT_DOUBLE_EQ(h.record.GetBin(1)->ActualRate, 123.4);
    EXPECT_EQ(h.record.GetBin(2)->LevelLow, 1);
    EXPECT_EQ(h.record.GetBin(1)->Ratio, 1000);
    EXPECT_EQ(h.record.GetBin(4)->BinRawData, 14);
    EXPECT_EQ(h.record.GetBin(4)->ShaftRawData, 24);
    EXPECT_EQ(h.record.GetBin(2)->BinStatus, 2);
    EXPECT_EQ(h.record.GetBin(3)->WeightCount, 3);
    EXPECT_DOUBLE_EQ(h.record.AirPressure, 20.0);
    EXPECT_EQ(h.record.DepthPercent, 49);
    // Work rate is the raw ground speed times the machine width, 95 * 12 = 1140, and is kept up to
    // date even while the unit is on hold.
    EXPECT_DOUBLE_EQ(h.record.WorkRate, 95.0 * 12);
    EXPECT_DOUBLE_EQ(h.record.Distance, 0.0) << "no distance while on hold";
    h.link->SetSectionsActive();
    h.Feed(Live8000(l));
    // The same packet came twice, but the distance grew only by the second one, after the sections
    // were switched on.
    EXPECT_DOUBLE_EQ(h.record.Distance, 7.0);
}

// The air cases fit raw * 20 / 255 cut to one decimal, with results under 0.5 shown as 0: 6 gives
// 0.47 and reads 0, 7 gives 0.549 and reads 0.5. The depth cases fit (255 - raw) * 100 / 255 cut
// to a whole number, with 99 as the top: raw 6 gives 97.6 and reads 97.
TEST(Vrc8000Link, PressureAndDepthConversions) {
    const struct {
        uint8_t raw;
        double air;
        int depth;
    } cases[] = {{0, 0.0, 99}, {5, 0.0, 98}, {6, 0.0, 97}, {7, 0.50, 97}, {128, 10.0, 49}, {255, 20.0, 0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(CVRCInterface::AirPressureFromRaw(c.raw), c.air) << int(c.raw);
        EXPECT_EQ(CVRCInterface::DepthFromRaw(c.raw), c.depth) << int(c.raw);
    }
}

TEST(Vrc8000Link, ResetRequestHoldsTheDriveStatesForFivePackets) {
    Harness8000 h(9);
    auto& b = *h.record.GetBin(1);
    RunningBin(b);
    h.Make();
    vs::Live l;
    // Status 4 differs from the bin's present state of 3, so the moment the states are updated
    // again can be seen.
    l.status = {4, 0, 0, 0};
    l.aux = 0x02;
    h.Feed(Live8000(l));
    EXPECT_EQ(h.record.ResetAck, 1);
    EXPECT_EQ(h.record.ResetAckCount, 1u);
    EXPECT_EQ(h.link->GetResetCountdown(), 5);
    EXPECT_EQ(b.DriveState, 3) << "skipped on the request itself";
    l.aux = 0;
    // The countdown starts at 5 and each packet takes one off. These four bring it to 1, which
    // still holds the state; the packet after them ends it.
    for (int i = 0; i < 4; ++i) {
        h.Feed(Live8000(l));
        EXPECT_EQ(b.DriveState, 3) << i;
    }
    EXPECT_EQ(h.record.ResetAck, 0);
    h.Feed(Live8000(l));
    EXPECT_EQ(b.DriveState, 4) << "the fifth packet updates again";
    // Status 6 marks the drive; without a calibration it reads 5.
    l.status = {6, 0, 0, 0};
    h.Feed(Live8000(l));
    EXPECT_EQ(b.DriveState, 6);
    b.ProdCal->IsSetup = false;
    l.status = {3, 0, 0, 0};
    h.Feed(Live8000(l));
    EXPECT_EQ(b.DriveState, 5);
}

// An alarm needs six packets in a row outside the band, so a short swing of the rate raises
// nothing. A single packet inside the band removes the alarm and sets the count back to 0.
TEST(Vrc8000Link, RateHighAfterSixPacketsAndClearedByOneInBand) {
    Harness8000 h(9);
    RunningBin(*h.record.GetBin(1));
    h.Make();
    h.link->SetSectionsActive();
    h.link->SetRateSource(1, 0);
    h.link->SetTargetRate(80.0, 0);
    vs::Live l;
    l.status = {3, 0, 0, 0};
    // Rates arrive in tenths: 950 is 95.0 against a target of 80.0.
    l.binRate = {950, 0, 0, 0};
    for (int i = 1; i <= 6; ++i) {
        h.Feed(Live8000(l));
        EXPECT_EQ(h.Active(eai_VRC_BIN1_RATE_HIGH), i == 6) << i;
    }
    EXPECT_EQ(h.record.GetBin(1)->RateAlarmCount, 6);
    EXPECT_DOUBLE_EQ(h.record.GetBin(1)->ActualRate, 95.0);
    l.binRate = {800, 0, 0, 0};
    h.Feed(Live8000(l));
    EXPECT_FALSE(h.Active(eai_VRC_BIN1_RATE_HIGH));
    EXPECT_EQ(h.record.GetBin(1)->RateAlarmCount, 0);

    // Low band, zero rate, rate at the RPM limit.
    l.binRate = {650, 0, 0, 0};
    // The count starts again from 0 here, since the packet at 80.0 cleared it, so the low side
    // needs its own six packets.
    for (int i = 0; i < 6; ++i) h.Feed(Live8000(l));
    EXPECT_TRUE(h.Active(eai_VRC_BIN1_RATE_LOW));
    l.binRate = {0, 0, 0, 0};
    h.Feed(Live8000(l));
    EXPECT_FALSE(h.Active(eai_VRC_BIN1_RATE_LOW));
    // A rate of zero has its own alarm, which takes the place of the low one instead of standing
    // beside it.
    EXPECT_TRUE(h.Active(eai_VRC_BIN1_RATE_ZERO));
    l.binRate = {800, 0, 0, 0};
    // The rate itself is back on target at 80.0, so this alarm comes from the raw bin count: 34 *
    // 60 is 2040, while 33 * 60 would be 1980 and stay under the limit.
    l.binRaw = {34, 0, 0, 0};  // 34 x 60 >= 2000
    h.Feed(Live8000(l));
    EXPECT_FALSE(h.Active(eai_VRC_BIN1_RATE_ZERO));
    EXPECT_TRUE(h.Active(eai_VRC_BIN1_RATE_AT_MAX));
    // The count runs only with the sections on.
    h.link->SetSectionsInactive();
    l.binRate = {950, 0, 0, 0};
    // Seven packets are one more than the alarm needs, so a count that still ran would show.
    for (int i = 0; i < 7; ++i) h.Feed(Live8000(l));
    EXPECT_EQ(h.record.GetBin(1)->RateAlarmCount, 0);
}

// Trip and load area take the packet's area as long as some bin runs. A bin's own area also needs
// status 3 and a rate above zero: the first bin has the status but no rate, and the fourth has the
// rate but loses its area in the run with status 2.
TEST(Vrc8000Link, AreasGrowOnlyForRunningBins) {
    for (uint8_t status4 : {uint8_t(3), uint8_t(2)}) {
        SCOPED_TRACE(int(status4));
        Harness8000 h(9);
        h.Make();
        h.link->SetSectionsActive();
        vs::Live l;
        l.binRate = {0, 0, 0, 6};
        l.status = {3, 3, 3, status4};
        l.area = 10;
        h.Feed(Live8000(l));
        EXPECT_DOUBLE_EQ(h.record.TripArea, 10.0);
        EXPECT_DOUBLE_EQ(h.record.LoadArea, 10.0);
        EXPECT_DOUBLE_EQ(h.record.GetBin(1)->BinArea, 0.0);
        EXPECT_DOUBLE_EQ(h.record.GetBin(4)->BinArea, status4 == 3 ? 10.0 : 0.0);
        h.link->SetSectionsInactive();
        h.Feed(Live8000(l));
        EXPECT_DOUBLE_EQ(h.record.TripArea, 10.0) << "nothing while on hold";
    }
}

TEST(Vrc8000Link, BinContentsAndLevelAlarms) {
    Harness8000 h(9);
    auto& b = *h.record.GetBin(1);
    b.BinMax = 100.0;
    h.record.TankAlarm = 20;
    h.Make();
    // Fills each level from its BinMax, so the maximum must be set first: 100.0 becomes 100000
    // thousandths, from which the packet's 50 are then taken.
    h.link->ResetBinLevels();
    vs::Live l;
    l.binRate = {100, 0, 0, 0};
    l.status = {3, 1, 0, 0};
    l.weight = {50, 99, 0, 0};
    h.Feed(Live8000(l));
    EXPECT_DOUBLE_EQ(b.BinLevel, 100.0 * 1000 - 50);
    EXPECT_DOUBLE_EQ(b.BinWeight, 50.0);
    EXPECT_DOUBLE_EQ(h.record.GetBin(2)->BinWeight, 0.0) << "status 1 does not count";
    EXPECT_FALSE(h.Active(eai_VRC_BIN1_LEVEL_LOW));
    // The level is in thousandths: the alarm point is 20 % of 100, 20000.
    b.BinLevel = 20060.0;
    h.Feed(Live8000(l));
    EXPECT_DOUBLE_EQ(b.BinLevel, 20010.0);
    EXPECT_FALSE(h.Active(eai_VRC_BIN1_LEVEL_LOW));
    h.Feed(Live8000(l));
    EXPECT_DOUBLE_EQ(b.BinLevel, 19960.0);
    EXPECT_TRUE(h.Active(eai_VRC_BIN1_LEVEL_LOW)) << "under a fifth of the bin left";
    // With no bin running the low-level alarm goes away, although the bin is no fuller.
    l.status = {0, 0, 0, 0};
    h.Feed(Live8000(l));
    EXPECT_FALSE(h.Active(eai_VRC_BIN1_LEVEL_LOW));
}

// The load reset is asked for on the change from low to not low, which is when a bin has been
// filled. It therefore takes two packets, one with the bit set and one without.
TEST(Vrc8000Link, BinLowRaisesAndItsEndAsksForALoadReset) {
    Harness8000 h(9);
    auto& b = *h.record.GetBin(2);
    b.BinLowEnabled = true;
    b.DriveState = 3;
    h.Make();
    vs::Live l;
    l.levelStates = 0x02;
    h.Feed(Live8000(l));
    EXPECT_TRUE(h.Active(eai_VRC_BIN2_LOW));
    EXPECT_FALSE(h.Active(eai_VRC_RESET_LOAD_AREA));
    l.levelStates = 0;
    h.Feed(Live8000(l));
    EXPECT_FALSE(h.Active(eai_VRC_BIN2_LOW));
    EXPECT_TRUE(h.Active(eai_VRC_RESET_LOAD_AREA));
}

TEST(Vrc8000Link, RatioAndFeedbackAlarms) {
    Harness8000 h(9);
    auto& b = *h.record.GetBin(3);
    RunningBin(b);
    b.ProdCal->IsSetup = false;  // the drive state stays non-zero whatever the status
    b.RatioEnabled = true;
    h.Make();
    // All cases go through one harness, so each packet must also clear what the packet before it
    // raised.
    h.link->SetSectionsActive();
    const struct {
        uint16_t ratio;
        uint8_t status, podState;
        bool slow, fast, stopped;
    } cases[] = {
        {1100, 3, 0, true, false, false},   {899, 3, 0, false, true, false},   {999, 3, 0, false, false, true},
        {1000, 3, 0, false, false, false},  {1100, 0, 0, false, false, false}, {1100, 3, 2, false, false, false},
        {0x8000 | 1000, 3, 0, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        vs::Live l;
        l.ratio = {0, 0, c.ratio, 0};
        l.status = {0, 0, c.status, 0};
        l.podState = c.podState;
        h.Feed(Live8000(l));
        EXPECT_EQ(h.Active(eai_VRC_DRIVE3_SLOW), c.slow);
        EXPECT_EQ(h.Active(eai_VRC_DRIVE3_FAST), c.fast);
        EXPECT_EQ(h.Active(eai_VRC_DRIVE3_STOPPED), c.stopped);
    }
    vs::Live l;
    l.status = {0, 0, 6, 0};
    h.Feed(Live8000(l));
    EXPECT_TRUE(h.Active(eai_VRC_BIN3_NO_FEEDBACK));
    l.status = {0, 0, 3, 0};
    h.Feed(Live8000(l));
    EXPECT_FALSE(h.Active(eai_VRC_BIN3_NO_FEEDBACK));
}

// Each packet moves several inputs at once across their limits. The order matters, because the
// later checks for a cleared alarm rely on the earlier packet having raised it.
TEST(Vrc8000Link, FanAirClutchAuxAndHoldAlarms) {
    Harness8000 h(9);
    h.record.FanEnabled = true;
    h.record.LowFanAlarm = 2000;
    h.record.HighFanAlarm = 4000;
    h.record.AirEnabled = true;
    h.record.LowAirAlarm = 5.0;
    h.record.HighAirAlarm = 15.0;
    h.record.AuxAlarm = 1;
    h.record.DepthEnabled = true;
    h.record.DepthHoldPoint = 50;
    auto& b4 = *h.record.GetBin(4);
    b4.DriveType = 7;
    b4.DriveEnabled = true;
    h.Make();
    h.link->SetSectionsActive();

    vs::Live l;
    l.status = {3, 0, 0, 0};
    l.fan = 1000;
    l.pressure = 30;   // 2.3
    l.depth = 100;
    l.clutch = 2;
    l.aux = 1;
    h.Feed(Live8000(l));
    EXPECT_TRUE(h.Active(eai_VRC_FAN_SLOW));
    EXPECT_FALSE(h.Active(eai_VRC_FAN_STOPPED));
    EXPECT_TRUE(h.Active(eai_VRC_AIR_PRESSURE_LOW));
    EXPECT_TRUE(h.Active(eai_VRC_SLOW_TO_ENGAGE));
    EXPECT_TRUE(h.Active(eai_VRC_OIL_FILTER));
    EXPECT_TRUE(h.Active(eai_VRC_UNIT_ON_HOLD)) << "fan low holds the unit";
    EXPECT_TRUE(h.link->IsFanLow());
    EXPECT_TRUE(h.work.GetPodOnHold());
    h.Tick();  // brightness
    // The run message follows the hold found in the last live packet, even though the sections are
    // on.
    EXPECT_EQ(h.Tick()[43], 1) << "run state 1 while the fan is low";

    l.fan = 0;
    // At 0 the stopped alarm replaces the slow one, so the two do not stand together.
    l.pressure = 255;  // 20.0
    h.Feed(Live8000(l));
    EXPECT_TRUE(h.Active(eai_VRC_FAN_STOPPED));
    EXPECT_FALSE(h.Active(eai_VRC_FAN_SLOW));
    EXPECT_TRUE(h.Active(eai_VRC_AIR_PRESSURE_HIGH));

    l.fan = 5000;
    l.pressure = 128;
    l.clutch = 1;
    l.aux = 0;
    // Raw depth 10 holds the unit against a hold point of 50, and 200 below lets it go. The fan is
    // fast and not low here, so the hold comes from the depth.
    l.depth = 10;
    h.Feed(Live8000(l));
    EXPECT_TRUE(h.Active(eai_VRC_FAN_FAST));
    EXPECT_FALSE(h.Active(eai_VRC_AIR_PRESSURE_HIGH));
    EXPECT_FALSE(h.Active(eai_VRC_SLOW_TO_ENGAGE));
    EXPECT_FALSE(h.Active(eai_VRC_OIL_FILTER));
    EXPECT_TRUE(h.Active(eai_VRC_DEPTH_HOLD));
    EXPECT_TRUE(h.Active(eai_VRC_UNIT_ON_HOLD));

    l.fan = 3000;
    l.depth = 200;
    h.Feed(Live8000(l));
    EXPECT_FALSE(h.Active(eai_VRC_FAN_FAST));
    EXPECT_FALSE(h.Active(eai_VRC_DEPTH_HOLD));
    EXPECT_FALSE(h.Active(eai_VRC_UNIT_ON_HOLD));
    EXPECT_FALSE(h.work.GetPodOnHold());
    EXPECT_FALSE(h.link->IsFanLow());

    // All bins stopped, or the sections off, hold the unit.
    l.status = {0, 4, 0, 0};
    // Status 4 counts as stopped just as 0 does, so no bin is left running.
    h.Feed(Live8000(l));
    EXPECT_TRUE(h.Active(eai_VRC_UNIT_ON_HOLD));
    l.status = {3, 0, 0, 0};
    h.Feed(Live8000(l));
    EXPECT_FALSE(h.Active(eai_VRC_UNIT_ON_HOLD));
    h.link->SetSectionsInactive();
    h.Feed(Live8000(l));
    EXPECT_TRUE(h.Active(eai_VRC_UNIT_ON_HOLD));

    // Every alarm is measured (category 3, priority 1).
    for (const auto& a : h.alarms.Snapshot()) {
        EXPECT_EQ(a.Category, 3);
        EXPECT_EQ(a.Priority, 1);
    }
}

// The drive number in the packet counts from 0, so 1 is the selected drive 2. Packets of type 0x12
// carry the drive's top RPM and factor, those of type 0x13 the pulses and percentage of a running
// calibration.
TEST(Vrc8000Link, CalibrationPacketsOnlyForTheSelectedDrive) {
    Harness8000 h(9);
    h.Make();
    h.link->RequestDriveCalibration(2);
    h.Feed(vs::Frame(0x12, vs::CalData(1, 2500, 77)));
    h.Feed(vs::Frame(0x12, vs::CalData(2, 999, 99)));  // another drive
    EXPECT_EQ(h.record.GetBin(2)->ReportedMaxRpm, 2500);
    EXPECT_EQ(h.record.GetBin(2)->ReportedCalFactor, 77);
    EXPECT_EQ(h.record.GetBin(3)->ReportedMaxRpm, 0);
    // Only the stored reply counts, once.
    EXPECT_EQ(h.record.GetBin(2)->DriveCalReplies, 1u);
    EXPECT_EQ(h.record.GetBin(3)->DriveCalReplies, 0u);
    h.Feed(vs::Frame(0x13, vs::CalData(1, 100, 50)));
    EXPECT_EQ(h.record.GetBin(2)->DriveCalReplies, 1u);
    EXPECT_EQ(h.work.GetVrcCalibrationCount(), 100);
    EXPECT_EQ(h.record.GetBin(2)->CalPulses, 100);
    EXPECT_EQ(h.record.GetBin(2)->CalPercent, 50);
    // Observers are still told of the packet for the other drive; only the records ignore it.
    EXPECT_EQ(h.rec.Kinds(), (std::vector<int32_t>{12, 12, 13}));
}

TEST(Vrc8000Link, SwitchBoxRepliesSetTheDriveStates) {
    Harness8000 h(9);
    for (int n = 1; n <= 3; ++n) {
        h.record.GetBin(n)->DriveType = 1;
        h.record.GetBin(n)->DriveEnabled = true;
    }
    h.record.GetBin(3)->DriveEnabled = false;
    h.Make();
    testsupport::PodDevice::SwitchBox box;
    box.switches[0] = 2;
    box.switches[1] = 1;
    box.switches[2] = 2;
    box.switches[3] = 2;
    // The two address bytes are those of the poll in reverse: the poll goes out as 0x80 0x70 and
    // the reply comes in as 0x70 0x80.
    h.Feed(testsupport::simcodec::Addressed(0x70, 0x80, testsupport::PodDevice::SwitchBoxPayload(box)));
    ASSERT_EQ(h.rec.BoxCount(), 1u);
    EXPECT_EQ(h.rec.boxes[0]->GetSwitch(1), 2);
    // Switch value 2 gives drive state 3 and value 1 gives state 0, but a bin without a drive type
    // or with its drive disabled stays at 0 whatever its switch says.
    EXPECT_EQ(h.record.GetBin(1)->DriveState, 3);
    EXPECT_EQ(h.record.GetBin(2)->DriveState, 0);
    EXPECT_EQ(h.record.GetBin(3)->DriveState, 0) << "not enabled";
    EXPECT_EQ(h.record.GetBin(4)->DriveState, 0) << "no drive type";
    EXPECT_EQ(h.rec.LastRaw().substr(0, 16), "$RX-02-55-70-80-");
    EXPECT_TRUE(EndsWith(h.rec.LastRaw(), "-GOOD\n"));
}

TEST(Vrc8000Link, ReceiverDropsForeignTypesAndReportsBadFrames) {
    Harness8000 h(9);
    h.Make();
    // A VRC8500 frame, noise and a wrong switch-box header reach nobody.
    Bytes noise = Live8500({});
    // The two headers fail at different places, the first at its third byte and the second at its
    // fourth.
    noise.insert(noise.end(), {0x02, 0x55, 0x71, 0x10, 0x02, 0x55, 0x70, 0x81, 0x7F});
    h.Feed(noise);
    EXPECT_TRUE(h.rec.Raw().empty());
    // A bad checksum: logged, no observer; the 0x03 behind it is dropped.
    h.Feed(vs::Frame(0x13, vs::CalData(1, 100, 50), true));
    ASSERT_EQ(h.rec.Raw().size(), 1u);
    EXPECT_TRUE(EndsWith(h.rec.LastRaw(), "-BAD -- CHECKSUM ERROR\n")) << h.rec.LastRaw();
    EXPECT_TRUE(h.rec.Kinds().empty());
    // A good frame straight after the bad one shows that the receiver has found its way back to
    // the start of a frame.
    h.Feed(Live8000({}));
    EXPECT_EQ(h.rec.Kinds(), (std::vector<int32_t>{11}));
    EXPECT_EQ(h.rec.LastRaw().substr(0, 10), "$RX-02 11 ");
}

TEST(Vrc8000Link, CommsLogEntriesAreStampedAndComplete) {
    Harness8000 h(9);
    h.Make();
    h.Tick();
    h.Tick();
    h.Tick();
    h.Feed(Live8000({}));
    const std::string log = h.Log();
    // Three ticks and one packet make three entries, because the brightness frame is not logged
    // without a port.
    const std::regex entry(R"(\d{8}-\d{2}:\d{2}:\d{2}\.\d{3}-->(\$TX-([0-9A-F]{2}-)+|\$RX-02 11( [0-9A-F]{2})+-GOOD)\n)");
    std::string rest = log;
    int entries = 0;
    std::smatch m;
    // The match must begin right where the last entry ended, so stray text between two entries
    // stops the loop and is left over in rest.
    while (std::regex_search(rest, m, entry, std::regex_constants::match_continuous)) {
        ++entries;
        // The suffix points into rest; it is turned into a string of its own before rest is
        // overwritten.
        rest = m.suffix();
    }
    EXPECT_EQ(entries, 3);
    EXPECT_TRUE(rest.empty()) << rest;
    EXPECT_EQ(h.link->GetCommsLogPath().filename(), "VRC8000Comms.Log");
}

TEST(Vrc8000Link, WithoutItsOwnRegistryAlarmsGoToTheProgramWideOne) {
    InitAlarmTable();
    EnableAlarms();
    {
        // The inner block ends the life of the link before the program-wide alarm table is freed
        // below.
        testsupport::TempDir dir;
        platform::PortMap map;
        platform::ManualClock clock;
        TTimers timers(clock);
        CWorkCollection work;
        Options opts;
        CVRCWorkEnvironment env(work, &Options::ControlType, &Options::Brightness, &Options::DisplayUnits, &opts);
        CVRC8000Params record(1);
        record.FanEnabled = true;
        record.LowFanAlarm = 2000;
        // The null argument stands where a registry of alarms would go. The link then both raises
        // its alarms in the program-wide table and asks that table whether a prime is allowed.
        CVRCInterface link(env, record, timers.DispatchTimer, nullptr, map, dir.Path());
        vs::Live l;
        l.fan = 100;
        const Bytes frame = Live8000(l);
        link.ReceiveBytes(frame.data(), int(frame.size()));
        EXPECT_TRUE(IsAlarmActive(eai_VRC_FAN_SLOW));
        link.StartPrime();
        EXPECT_FALSE(record.PrimeRequest);
    }
    FreeAlarmTable();
}
