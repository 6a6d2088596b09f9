// The VRC8500 link without its thread: its run and drive messages, the
// labelled comms-log lines, and the live-data rules that differ from the
// VRC8000's (analog inputs, second RPM input, liquid, pump, air and depth
// alarms, the reset countdown).
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/VRC/VrcLinkFixture.h"

using namespace vrctest;

namespace {

// The buffer holds two digits and the closing zero, which is enough because a byte never needs
// more than two hex digits.
std::string Hex(uint8_t b) {
    char t[3];
    std::snprintf(t, sizeof t, "%02X", b);
    return t;
}

}  // namespace

// The same port rule as on the VRC8000, here for rig 11. Only the wait after the brightness frame
// is shortened to 20; run message and poll both leave the 495 in place.
TEST(Vrc8500Link, IdentityPortAndCycle) {
    Harness8500 h(11);
    h.work.SetRQ9000Present(true);
    h.Make();
    EXPECT_EQ(h.link->GetId(), 8501u);
    EXPECT_EQ(h.link->GetName(), "VRC8500Interface");
    EXPECT_EQ(h.link->GetPortName(), "COM1");
    EXPECT_EQ(h.link->GetBaudRate(), 19200);
    EXPECT_EQ(h.record.CommsPort.Get(), "COM1");
    EXPECT_TRUE(h.link->ProducesKind(emk_VRC8500_LIVE));
    EXPECT_FALSE(h.link->ProducesKind(emk_VRC8000_LIVE));
    h.TakeClock(495);
    h.Tick();
    EXPECT_EQ(h.timers.DispatchTimer.GetInterval(), 20u);
    EXPECT_EQ(h.Tick().size(), 80u);
    EXPECT_EQ(h.timers.DispatchTimer.GetInterval(), 495u);
    EXPECT_EQ(h.Tick()[1], 0x55);
    EXPECT_EQ(h.timers.DispatchTimer.GetInterval(), 495u);
}

TEST(Vrc8500Link, RunMessageOfDefaultsAndItsLabelledLine) {
    Harness8500 h(11);
    h.Make();
    h.Tick();
    const Bytes f = h.Tick();
    ASSERT_EQ(f.size(), 80u);
    // 0x4B is 75 data bytes after the 3 header bytes, so the checksum is at 78 and the end byte at
    // 79.
    EXPECT_EQ(f[78], XorOf(f, 78));
    EXPECT_EQ(f[79], 0x03);
    // The labels are put in for the log and are not sent. Values appear as the bytes of the frame:
    // 00-07-A1-20 is 500000, a calibration of 5000.00 in hundredths, and 46-03 is a PWM of 70 with
    // a motor factor of 3.
    const std::string expected =
        "$TX-02-04-4B-DRIVE TYPES->00- 00- 00- 00- MOTOR FACTORS->46-03- 46-03- 46-03- 46-03-\n"
        "PROD CALS->00-07-A1-20- 00-07-A1-20- 00-07-A1-20- 00-07-A1-20- "
        "RATIO ALARMS->05-25- 05-25- 05-25- 05-25-WHEEL->00-00-WIDTH->03-E8-POD STATE->01-"
        "DRIVE STATE->00-00-00-00-REQ RATE->00-00- 00-00- 00-00- 00-00- PRIME->00- 2/10 HA->00- "
        "RESET ACK->00- UNUSED->00- 00- GPS SPEED->00- 00- BLOCKAGE->00- 00- 00- 00- 00- 00- 00- "
        "OUTPUT5->00- OUTPUT6->00- OUTPUT5_Bin->00- OUTPUT6_Bin->00- VALVES->00- 00- 00- 00- CHECKSUM->" +
        Hex(f[78]) + "- ETX->03- \n";
    EXPECT_EQ(h.rec.LastRaw(), expected);
    EXPECT_NE(h.Log().find("-->" + expected), std::string::npos);
}

// Speed comes from one of two sources. With SpeedSensing at 1 the wheel factor is sent and the GPS
// speed is 0; with 0 it is the other way round, so the controller does not get both.
TEST(Vrc8500Link, RunMessageFieldsFollowTheRecord) {
    Harness8500 h(11);
    auto& r = h.record;
    r.SpeedSensing = 1;
    r.tWheelFactor = 0x0102;
    r.tGPSSpeed = 0x0304;
    r.tResetAck = 1;
    r.tPrimeTimer = 9;
    r.tBlockageSeekFlags = 1;
    r.tSpareChannelControl = 7;
    r.ValveOutputEnabled5 = true;
    r.ValveOutputType5 = 0x12;
    r.ValveOutputRelatedBin5 = 3;
    r.ValveOutputType6 = 2;  // not enabled: 0
    r.ValveOutputRelatedBin6 = 2;
    r.GetBin(1)->ValveControlType = 1;
    r.GetBin(1)->ValveControl = 2;
    r.GetBin(2)->ValveControlType = 7;  // masked to its two bits
    r.GetBin(2)->DriveType = 11;
    r.GetBin(3)->ProdCal->CalValue = 12.345;
    h.Make();
    h.link->SetRateSource(1, 0);
    h.link->SetTargetRate(99999.0, 0);
    h.Tick();
    Bytes f = h.Tick();
    EXPECT_EQ(f[4], 11);
    EXPECT_EQ(f[9], 0) << "no PWM for drive type 11";
    // 12.345 goes out in hundredths and cut, as 1234. The third bin's calibration starts at 15 + 2
    // * 4 = 23.
    EXPECT_EQ(U32(f, 23), 1234u);
    EXPECT_EQ(U16(f, 39), 0x0102);
    EXPECT_EQ(U16(f, 48), 0xFFFF) << "the rate saturates";
    EXPECT_EQ(f[56], 9);
    EXPECT_EQ(f[58], 1);
    EXPECT_EQ(U16(f, 59), 0);
    EXPECT_EQ(U16(f, 61), 0) << "no GPS speed with a wheel sensor";
    EXPECT_EQ(f[63], 1);
    EXPECT_EQ(f[69], 7);
    // Output 5 loses the upper half of its type, 0x12 becoming 0x02, and its bin 3 is numbered
    // from 0 as 2. Output 6 is not enabled, so both its type and its bin go out as 0.
    EXPECT_EQ((Bytes{f[70], f[71], f[72], f[73]}), (Bytes{0x02, 0x00, 0x02, 0x00}));
    // The control type takes the two lowest bits and the valve control starts at bit 2: 1 + 2 * 4
    // = 0x09. The second bin's type 7 is cut to 3.
    EXPECT_EQ((Bytes{f[74], f[75], f[76], f[77]}), (Bytes{0x09, 0x03, 0x00, 0x00}));

    r.SpeedSensing = 0;
    h.Tick();
    f = h.Tick();
    EXPECT_EQ(U16(f, 39), 0);
    EXPECT_EQ(U16(f, 61), 0x0304);
}

// The run state is worked out anew for each run message. A hold gives 1 and wins over a request, a
// prime or test that is just starting gives 2, and otherwise it is 0.
TEST(Vrc8500Link, RunStateFollowsHoldPrimeAndTheHoldFlags) {
    Harness8500 h(11);
    h.record.DepthEnabled = true;
    h.record.DepthHoldPoint = 50;
    h.Make();
    h.Tick();
    EXPECT_EQ(h.Tick()[43], 1) << "tPodState 1 holds";
    h.link->SetSectionsActive();
    EXPECT_EQ(h.record.tPodState, 0);
    h.Tick();
    EXPECT_EQ(h.Tick()[43], 0);

    // Depth below the hold point (analog 5 at 0x0FFF reads 0 %) forces 1 and
    // drops a prime request.
    vs::Live l;
    l.status = {3, 0, 0, 0};
    l.analog[5] = 0x0FFF;
    h.Feed(Live8500(l));
    EXPECT_TRUE(h.link->IsDepthHold());
    EXPECT_TRUE(h.Active(eai_VRC_DEPTH_HOLD));
    // The request is accepted here and dropped later by the run message, which sends the hold. The
    // prime therefore does not start by itself when the hold ends.
    h.link->StartPrime();
    h.Tick();
    EXPECT_EQ(h.Tick()[43], 1);
    EXPECT_FALSE(h.record.PrimeActive);
    EXPECT_FALSE(h.record.PrimeRequest);

    // An analog value of 0 reads 99 %, well above the hold point of 50.
    l.analog[5] = 0;
    h.Feed(Live8500(l));
    EXPECT_FALSE(h.link->IsDepthHold());
    h.record.TestRequest = true;
    h.Tick();
    EXPECT_EQ(h.Tick()[43], 2);
    EXPECT_TRUE(h.record.TestActive);
    h.Tick();
    // The test is still active, but its start was sent once and is not repeated.
    EXPECT_EQ(h.Tick()[43], 0);
    h.link->SetSectionsInactive();
    EXPECT_EQ(h.record.tPodState, 1);
    EXPECT_FALSE(h.record.SectionsActive);
}

// Stopped and slow alarms block a prime only for a fan that is monitored. An alarm standing for
// the other fan is passed over, as in the second and third cases.
TEST(Vrc8500Link, StartPrimeChecksTheMonitoredFans) {
    const struct {
        bool fan1, fan2;
        uint8_t active;
        bool primes;
    } cases[] = {
        {false, true, eai_VRC_FAN2_STOPPED, false}, {false, true, eai_VRC_FAN_SLOW, true},
        {true, false, eai_VRC_FAN2_SLOW, true},     {true, false, eai_VRC_FAN_STOPPED, false},
        {true, true, eai_VRC_FAN2_SLOW, false},     {false, false, eai_VRC_FAN_SLOW, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.active));
        // A fresh harness for each case, so that no alarm or prime request is carried over.
        Harness8500 h(11);
        h.record.FanEnabled1 = c.fan1;
        h.record.FanEnabled2 = c.fan2;
        h.Make();
        h.alarms.Raise(c.active, 3, 1);
        h.link->StartPrime();
        EXPECT_EQ(h.record.PrimeRequest, c.primes);
    }
}

// The valve bytes depend on which output is enabled and serves the selected bin. Calibration stays
// selected, so the later frames pick up changes to the record without a new request.
TEST(Vrc8500Link, DriveMessagesCarryTheValveOutputs) {
    Harness8500 h(11);
    auto& r = h.record;
    auto& b1 = *r.GetBin(1);
    b1.DriveType = 10;
    b1.ValveControlType = 1;
    b1.ValveControl = 2;
    b1.ManualControl = 1;
    b1.Counts = 0x0304;
    b1.CalRPM = 0x0506;
    r.ValveOutputEnabled6 = true;
    r.ValveOutputType6 = 2;
    r.ValveOutputRelatedBin6 = 1;
    h.Make();
    h.Tick();
    h.link->RequestDriveCalibration(1);
    EXPECT_EQ(r.CalDriveNumber, 1);
    Bytes f = h.Tick();
    // Output 6 puts its type in the upper half of the byte at index 6, so type 2 is 0x20. Output 5
    // uses the lower half, which is why its type 1 reads 0x01 further down.
    EXPECT_EQ(f, (Bytes{0x02, 0x02, 0x06, 0x00, 10, 0x01, 0x20, 0x01, 0x00, XorOf(f, 9), 0x03}));

    r.ValveOutputEnabled6 = false;
    r.ValveOutputEnabled5 = true;
    r.ValveOutputType5 = 1;
    r.ValveOutputRelatedBin5 = 1;
    h.Tick();
    f = h.Tick();
    EXPECT_EQ((Bytes{f[5], f[6], f[7], f[8]}), (Bytes{0x01, 0x01, 0x10, 0x00}));
    r.ValveOutputRelatedBin5 = 2;
    h.Tick();
    f = h.Tick();
    EXPECT_EQ((Bytes{f[5], f[6], f[7], f[8]}), (Bytes{0, 0, 0, 0})) << "the output serves another bin";

    h.link->SendDriveSetup(1);
    h.link->SendDriveSetup(0);  // ignored
    // Drive 0 is out of range and does not raise the count.
    EXPECT_EQ(r.tReadyCount, 1);
    h.Tick();
    f = h.Tick();
    // Counts and CalRPM follow the drive type, each high byte first: 0x0304 and 0x0506. The last
    // data byte is the bin's valve control of 2.
    EXPECT_EQ(f, (Bytes{0x02, 0x03, 0x0A, 0x00, 10, 0x03, 0x04, 0x05, 0x06, 0, 1, 1, 2, XorOf(f, 13), 0x03}));
    b1.DriveType = 3;
    h.Tick();
    EXPECT_EQ(U16(h.Tick(), 7), 0) << "no RPM for a gearbox";

    // A value the 16-bit field cannot carry goes out at its end, not wrapped.
    b1.DriveType = 10;
    // Plain cutting to 16 bits would send 100000 as 34464, 65536 as 0 and -1 as 0xFFFF, each a
    // believable but wrong speed.
    for (const auto& [rpm, sent] : {std::pair{100000, 0xFFFF}, std::pair{65536, 0xFFFF}, std::pair{-1, 0}}) {
        b1.CalRPM = rpm;
        h.link->SendDriveSetup(1);
        h.Tick();
        EXPECT_EQ(U16(h.Tick(), 7), sent) << rpm;
    }
}

// The pressure cases fit (x - 573) / 1638 of full scale, 20 for air and 600 for liquid, cut to two
// decimals, held at full scale and shown as 0 under 0.5. So 613 gives 0.488 and reads no air,
// while 614 gives 0.5006 and reads 0.50. The depth cases fit (4095 - x) * 100 / 4095, cut and held
// between 0 and 99: 574 gives 85.98 and reads 85.
TEST(Vrc8500Link, AnalogConversions) {
    const struct {
        uint16_t x;
        double air, liquid;
        int depth;
    } cases[] = {
        {0, 0.0, 0.0, 99},           {572, 0.0, 0.0, 86},        {574, 0.0, 0.0, 85},
        {575, 0.0, 0.73, 85},        {613, 0.0, 14.65, 85},      {614, 0.50, 15.01, 85},
        {573 + 1638, 20.0, 600.0, 46}, {65535, 20.0, 600.0, 0},  {2048, 18.0, 540.29, 49},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(CVRC8500Interface::AirPressureFromAnalog(c.x), c.air, 1e-9);
        EXPECT_NEAR(CVRC8500Interface::LiquidPressureFromAnalog(c.x), c.liquid, 1e-9);
        EXPECT_EQ(CVRC8500Interface::DepthFromAnalog(c.x), c.depth);
    }
}

TEST(Vrc8500Link, LiveDataFillsTheRecordAndItsLabelledLine) {
    Harness8500 h(11);
    h.Make();
    vs::Live l;
    l.binRate = {0x0102, 0, 0, 0};
    l.version = "ABCDEFGHIJ";
    l.fan2 = 0x0A0B;
    // Each input has a fixed use: 1 is the liquid pressure of the second bin, 5 the depth, 6 and 7
    // the two air pressures.
    l.analog = {0x1234, 573 + 1638, 0, 0, 0, 2048, 614, 65535};
    l.digital = {1, 0, 0, 0};
    l.block = {5, 6, 7, 8};
    l.spare1 = 0x11223344;
    const Bytes frame = Live8500(l);
    h.Feed(frame);
    ASSERT_EQ(h.rec.LiveCount(), 1u);
    auto& r = h.record;
    EXPECT_EQ(r.FanSpeed2, 0x0A0B);
    EXPECT_EQ(r.AnalogInputs[0], 0x1234);
    EXPECT_EQ(r.SpareDigital[0], 1);
    EXPECT_EQ(r.BlockageAlarmFlags, 5);
    EXPECT_EQ(r.BlockageSeekFlags, 6);
    EXPECT_EQ(r.BlockageSeekValue1, 7);
    EXPECT_EQ(r.BlockageSeekValue2, 8);
    EXPECT_NEAR(r.AirPressure1, 0.50, 1e-9);
    EXPECT_NEAR(r.AirPressure2, 20.0, 1e-9);
    EXPECT_NEAR(r.LiquidPressure[1], 600.0, 1e-9);
    EXPECT_EQ(r.DepthPercent, 49);
    EXPECT_EQ(r.VersionText.Get(), "ABCDEFGHIJ");
    // 0x0102 is 258, in tenths 25.8.
    EXPECT_DOUBLE_EQ(r.GetBin(1)->ActualRate, 25.8);

    const std::string z8 = "00-00-00-00-00-00-00-00-";
    // The ANALOGS part shows just the low byte of each input: 0x1234 appears as 34 and 573 + 1638,
    // which is 0x08A3, as A3. The version is written as text, with no dash before the next label.
    const std::string expected = "$RX-02-14-6E-RATE->01-02-00-00-00-00-00-00-RATIO->" + z8 + "BIN RAW->" + z8 +
                                 "SHAFT RAW->" + z8 +
                                 "CLUTCH->00-SPEED->00-00-WHEEL->00-00-FAN1->00-00-PRESSURE->00-DEPTH->00-"
                                 "AUXDATA->00-POD STATE->00-BIN STATUS->00-00-00-00-BIN WEIGHT->" +
                                 z8 +
                                 "AREA->00-00-DISTANCE->00-00-VERSION->ABCDEFGHIJUNUSED->00-00-FAN2->0A-0B-"
                                 "ANALOGS->34-A3-00-00-00-00-66-FF-DIGITAL->00-01-00-00-00-00-00-00-"
                                 "BLOCKAGE->05-06-07-08-SPARE1->11-22-33-44-SPARE2->00-00-00-00-CHECKSUM->" +
                                 Hex(frame[113]) + "--GOOD\n";
    EXPECT_EQ(h.rec.LastRaw(), expected);

    // Calibration and bad frames keep the plain raw text.
    h.Feed(Live8500(l));
    // The first flag of Frame() spoils the checksum and the second, used below, the end byte. Both
    // frames are logged with their reason, and neither reaches the observers as live data.
    h.Feed(vs::Frame(0x14, vs::LiveData8500(l), true));
    EXPECT_TRUE(EndsWith(h.rec.LastRaw(), "-BAD -- CHECKSUM 2 ERROR\n"));
    EXPECT_EQ(h.rec.LastRaw().substr(0, 10), "$RX-02 14 ");
    h.Feed(vs::Frame(0x14, vs::LiveData8500(l), false, true));
    EXPECT_TRUE(EndsWith(h.rec.LastRaw(), "-BAD -- ETX 2 ERROR\n"));
    EXPECT_EQ(h.rec.LiveCount(), 2u);
    h.Feed(Live8000({}));  // not this link's live type
    EXPECT_EQ(h.rec.LiveCount(), 2u);
}

// During the countdown the packet's values are still copied to the record and the wheel total
// still grows, but alarms are not judged and area and distance stand still.
TEST(Vrc8500Link, ResetCountdownJudgesAndCountsNothing) {
    Harness8500 h(11);
    auto& r = h.record;
    r.FanEnabled1 = true;
    r.LowFan1Alarm = 2000;
    r.SpeedSensing = 1;
    auto& b = *r.GetBin(1);
    b.DriveType = 1;
    b.DriveEnabled = true;
    b.DriveState = 3;
    b.ProdCal->IsSetup = true;
    h.Make();
    h.link->SetSectionsActive();
    h.work.SetVrcWheelPulseTotal(0);
    vs::Live l;
    l.binRate = {100, 0, 0, 0};
    l.status = {3, 0, 0, 0};
    l.fan = 1000;
    l.area = 10;
    l.distance = 4;
    l.wheel = 7;
    l.weight = {5, 0, 0, 0};
    l.aux = 0x02;
    h.Feed(Live8500(l));
    // The first request wraps the count from its all-ones start: no countdown.
    EXPECT_EQ(r.ResetAckCount, 0u);
    EXPECT_EQ(h.link->GetResetCountdown(), 0);
    // As no countdown began, this first packet was judged in full. The alarm is cleared by hand
    // and the totals are noted so that later changes can be told apart.
    EXPECT_TRUE(h.Active(eai_VRC_FAN_SLOW));
    h.alarms.Clear(eai_VRC_FAN_SLOW);
    const double trip = r.TripArea, distance = r.Distance;

    h.Feed(Live8500(l));
    EXPECT_EQ(r.tResetAck, 1);
    EXPECT_EQ(h.link->GetResetCountdown(), 5);
    l.aux = 0;
    l.binRate = {200, 0, 0, 0};
    h.Feed(Live8500(l));
    EXPECT_EQ(r.tResetAck, 0);
    EXPECT_EQ(h.link->GetResetCountdown(), 4);
    EXPECT_DOUBLE_EQ(b.ActualRate, 20.0) << "mirrors and rates still update";
    // Three packets of 7 so far, counted whether or not the countdown runs.
    EXPECT_EQ(h.work.GetVrcWheelPulseTotal(), 21);
    EXPECT_FALSE(h.Active(eai_VRC_FAN_SLOW)) << "no alarm is judged";
    EXPECT_DOUBLE_EQ(r.TripArea, trip);
    EXPECT_DOUBLE_EQ(r.Distance, distance);
    // The countdown goes from 4 to 0. The packet that reaches 0 is judged and counted again, which
    // is why area and distance grow by one packet and not by four.
    for (int i = 0; i < 4; ++i) h.Feed(Live8500(l));
    EXPECT_EQ(h.link->GetResetCountdown(), 0);
    EXPECT_TRUE(h.Active(eai_VRC_FAN_SLOW));
    EXPECT_DOUBLE_EQ(r.TripArea, trip + 10);
    EXPECT_DOUBLE_EQ(r.Distance, distance + 4);
}

// The two RPM inputs serve both fans and pumps: the first input is also pump 1 and the second also
// pump 2, each with limits of its own. The cases run through one harness in order, so every clear
// list also checks that earlier alarms have ended.
TEST(Vrc8500Link, SecondInputLiquidPumpAndAirAlarms) {
    Harness8500 h(11);
    auto& r = h.record;
    r.FanEnabled2 = true;
    r.LowFan2Alarm = 1000;
    r.HighFan2Alarm = 3000;
    r.AirEnabled1 = true;
    r.LowAir1Alarm = 1.0;
    r.AirEnabled2 = true;
    r.HighAir2Alarm = 10.0;
    r.PumpEnabled1 = true;
    r.SlowPump1Alarm = 500;
    r.FastPump1Alarm = 900;
    r.PumpEnabled2 = true;
    r.SlowPump2Alarm = 100;
    auto& b2 = *r.GetBin(2);
    b2.LiquidPressureEnabled = true;
    b2.LiquidPressureLowAlarm = 2.0;
    b2.LiquidPressureHighAlarm = 100.0;
    auto& b3 = *r.GetBin(3);
    b3.DriveType = 8;
    b3.DriveEnabled = true;
    h.Make();
    h.link->SetSectionsActive();

    const struct {
        uint16_t fan, fan2, air1, air2, liquid2;
        uint8_t clutch;
        std::vector<uint8_t> raised, clear;
    } cases[] = {
        {300, 500, 573, 65535, 574, 2,
         {eai_VRC_FAN2_SLOW, eai_VRC_AIR_PRESSURE_LOW, eai_VRC_AIR2_PRESSURE_HIGH, eai_VRC_LIQUID2_LOW,
          eai_VRC_PUMP1_SLOW, eai_VRC_SLOW_TO_ENGAGE, eai_VRC_UNIT_ON_HOLD},
         {eai_VRC_FAN2_STOPPED, eai_VRC_PUMP1_STOP, eai_VRC_LIQUID2_HIGH, eai_VRC_PUMP2_STOP}},
        {0, 0, 700, 0, 573 + 1638, 0,
         {eai_VRC_FAN2_STOPPED, eai_VRC_PUMP1_STOP, eai_VRC_PUMP2_STOP, eai_VRC_LIQUID2_HIGH},
         {eai_VRC_FAN2_SLOW, eai_VRC_PUMP1_SLOW, eai_VRC_AIR_PRESSURE_LOW, eai_VRC_AIR2_PRESSURE_HIGH,
          eai_VRC_LIQUID2_LOW, eai_VRC_SLOW_TO_ENGAGE}},
        {1000, 5000, 700, 0, 600, 0,
         {eai_VRC_FAN2_FAST, eai_VRC_PUMP1_FAST},
         {eai_VRC_FAN2_STOPPED, eai_VRC_PUMP1_STOP, eai_VRC_PUMP2_STOP, eai_VRC_PUMP2_FAST, eai_VRC_LIQUID2_HIGH,
          eai_VRC_UNIT_ON_HOLD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fan);
        vs::Live l;
        l.status = {3, 0, 0, 0};
        l.fan = c.fan;
        l.fan2 = c.fan2;
        l.analog[6] = c.air1;
        l.analog[7] = c.air2;
        l.analog[1] = c.liquid2;
        l.clutch = c.clutch;
        h.Feed(Live8500(l));
        for (uint8_t id : c.raised) EXPECT_TRUE(h.Active(id)) << int(id);
        for (uint8_t id : c.clear) EXPECT_FALSE(h.Active(id)) << int(id);
    }
    // Monitoring switched off clears its alarms.
    r.PumpEnabled1 = false;
    r.FanEnabled2 = false;
    b2.LiquidPressureEnabled = false;
    vs::Live l;
    l.status = {3, 0, 0, 0};
    // 9000 is over the limit of 3000, and the unset analog input reads 0.0, under the low limit of
    // 2.0. The alarms would stay if monitoring were still on.
    l.fan2 = 9000;
    h.Feed(Live8500(l));
    EXPECT_FALSE(h.Active(eai_VRC_PUMP1_FAST));
    EXPECT_FALSE(h.Active(eai_VRC_FAN2_FAST));
    EXPECT_FALSE(h.Active(eai_VRC_LIQUID2_LOW));
}

TEST(Vrc8500Link, AreaFromGpsSpeedWithoutAWheelSensor) {
    Harness8500 h(11);
    h.record.SpeedSensing = 0;
    h.record.tGPSSpeed = 100;  // 10.0 km/h
    h.record.tMachineWidth = 1000;
    h.Make();
    h.link->SetSectionsActive();
    vs::Live l;
    l.binRate = {60, 0, 0, 0};
    l.status = {3, 0, 0, 0};
    l.area = 5;  // not used without the sensor
    h.Feed(Live8500(l));
    // 10.0 km/h is 2.7777 m/s; times the width of 1000 and cut to a whole number that is 2777 for
    // one packet. The packet's own area of 5 plays no part.
    EXPECT_DOUBLE_EQ(h.record.TripArea, 2777.0);
    EXPECT_DOUBLE_EQ(h.record.GetBin(1)->BinArea, 2777.0);
    h.link->SetSectionsInactive();
    h.Feed(Live8500(l));
    EXPECT_DOUBLE_EQ(h.record.TripArea, 2777.0);
}

TEST(Vrc8500Link, CalibrationAndSwitchBox) {
    Harness8500 h(11);
    h.record.GetBin(1)->DriveType = 1;
    h.record.GetBin(1)->DriveEnabled = true;
    h.Make();
    h.link->RequestDriveCalibration(1);
    h.Feed(vs::Frame(0x12, vs::CalData(0, 1800, 42)));
    h.Feed(vs::Frame(0x13, vs::CalData(0, 321, 9)));
    EXPECT_EQ(h.record.GetBin(1)->ReportedMaxRpm, 1800);
    EXPECT_EQ(h.record.GetBin(1)->ReportedCalFactor, 42);
    // Both packets were for the selected drive, but only the one of type 0x12 counts as a reply.
    EXPECT_EQ(h.record.GetBin(1)->DriveCalReplies, 1u);
    h.Feed(vs::Frame(0x12, vs::CalData(1, 1700, 40)));  // another drive
    EXPECT_EQ(h.record.GetBin(2)->DriveCalReplies, 0u);
    EXPECT_EQ(h.record.GetBin(1)->ReportedMaxRpm, 1800);
    EXPECT_EQ(h.work.GetVrcCalibrationCount(), 321);
    testsupport::PodDevice::SwitchBox box;
    box.switches[0] = 2;
    h.Feed(testsupport::simcodec::Addressed(0x70, 0x80, testsupport::PodDevice::SwitchBoxPayload(box)));
    EXPECT_EQ(h.record.GetBin(1)->DriveState, 3);
    // The packet for the other drive is in the list too, since observers see it even though the
    // record does not change.
    EXPECT_EQ(h.rec.Kinds(), (std::vector<int32_t>{12, 13, 12, 7}));
}

TEST(Vrc8500Link, BinContentsWithAFractionalTankAlarm) {
    Harness8500 h(11);
    auto& b = *h.record.GetBin(2);
    b.BinMax = 200.0;
    // The fraction has to be kept: 12 % would put the alarm point at 24000 and miss the 24950
    // below, and 13 % would put it at 26000 and raise the alarm too early at 25050.
    h.record.TankAlarm = 12.5;  // 25 of 200, 25000 in the level's thousandths
    h.Make();
    h.link->ResetBinLevels();
    vs::Live l;
    l.binRate = {0, 10, 0, 0};
    // Status 2 is enough for the weight to be taken from the bin, although it is not the running
    // state 3.
    l.status = {0, 2, 0, 0};
    l.weight = {0, 100, 0, 0};
    h.Feed(Live8500(l));
    EXPECT_DOUBLE_EQ(b.BinLevel, 200.0 * 1000 - 100);
    EXPECT_DOUBLE_EQ(b.BinWeight, 100.0);
    EXPECT_FALSE(h.Active(eai_VRC_BIN2_LEVEL_LOW));
    b.BinLevel = 25150.0;
    h.Feed(Live8500(l));
    EXPECT_FALSE(h.Active(eai_VRC_BIN2_LEVEL_LOW)) << "25.05 of 200 left";
    h.Feed(Live8500(l));
    EXPECT_TRUE(h.Active(eai_VRC_BIN2_LEVEL_LOW)) << "24.95 of 200 left";
    // Three packets of 100. Setting BinLevel by hand does not touch the weight already counted.
    EXPECT_DOUBLE_EQ(b.BinWeight, 300.0);
}

// Three frames arrive in a single call, so the receiver must go on through the rest of the buffer
// after dropping one frame and after finishing another.
TEST(Vrc8500Link, ReceiverTakesOnlyItsOwnLiveFrames) {
    Harness8500 h(11);
    h.Make();
    // A VRC8000 live frame is dropped at its type byte; its data holds no STX
    // 0x02 here, so the next frame is found whole.
    vs::Live l;
    l.binRate = {100, 0, 0, 0};
    Bytes bytes = Live8000(l);
    const Bytes own = Live8500(l);
    bytes.insert(bytes.end(), own.begin(), own.end());
    bytes.insert(bytes.end(), own.begin(), own.end());
    h.Feed(bytes);
    EXPECT_EQ(h.rec.Kinds(), (std::vector<int32_t>{emk_VRC8500_LIVE, emk_VRC8500_LIVE}));
    ASSERT_EQ(h.rec.live.size(), 2u);
    EXPECT_EQ(h.rec.live[0]->GetSequenceNumber(), 0) << "the counter names the next packet";
    EXPECT_EQ(h.rec.live[1]->GetSequenceNumber(), 1);
    EXPECT_EQ(h.rec.live[1]->GetBinRate(0), 100);
}
