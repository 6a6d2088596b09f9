// The pod link's command state, port choice, valve pacing and the settings
// it takes from the rig.
#include <gtest/gtest.h>

#include "API/Mistbox/PodRecords.h"
#include "tests/Mistbox/PodLinkFixture.h"

using namespace podtest;
using namespace std::chrono_literals;

namespace {

// A link that never starts its thread: setters and on-demand frames only.
struct Idle {
    // The setup runs before the link is built, because the tests ask for the port and baud rate
    // without ever calling Start, so the rig must be in place by then. With no setup the FakeEnv
    // defaults stand.
    explicit Idle(const std::function<void(FakeEnv&)>& setup = nullptr) {
        if (setup) env.Edit(setup);
        link = std::make_unique<CKV_D70Interface>(env, timers.DispatchTimer, map, clock, dir.Path());
        link->SubscribeRaw(&Recorder::OnRaw, &rec);
    }
    testsupport::TempDir dir;
    platform::PortMap map;
    platform::ManualClock clock;
    // Built from the manual clock, so clock has to stay declared above it.
    TTimers timers{clock};
    FakeEnv env;
    Recorder rec;
    // Declared last so that it is destroyed first, while the environment, timers, port map and
    // recorder it was given still exist.
    std::unique_ptr<CKV_D70Interface> link;
};

// Common start of the raw lines that ValvePacing counts. It stops short of the bytes that differ
// between commands, so one prefix matches step open, step close, calibration start and stop alike.
const char* const kValvePrefix = "$TX-02-55-72-71-10-03-C3-70-00-";

}  // namespace

// The order of choice is terminal controller, then the record's port, then COM2. The controller
// forces COM1 at 19200 even for the ASCII pod and writes COM1 back into the record; in the other
// cases the record is left as it was. A 6110 counts as ASCII here only with light bar value 1, so
// type 4 with value 7 stays at 19200.
TEST(PodLinkState, PortChoice) {
    struct Case {
        const char* name;
        bool rq9000;
        int32_t type, lightBar;
        const char* recordPort;
        const char* port;
        int baud;
        const char* recordAfter;
    };
    const Case cases[] = {
        {"terminal controller, 6107", true, 3, 7, "COM4", "COM1", 19200, "COM1"},
        {"terminal controller, ASCII pod", true, 4, 1, "COM4", "COM1", 19200, "COM1"},
        {"record port", false, 2, 7, "COM4", "COM4", 19200, "COM4"},
        {"ASCII pod", false, 4, 1, "COM3", "COM3", 9600, "COM3"},
        {"plain 6110", false, 4, 7, "COM3", "COM3", 19200, "COM3"},
        {"no pod type", false, 9, 7, "", "COM2", 19200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Idle i([&](FakeEnv& e) {
            e.rq9000 = c.rq9000;
            e.rig.ControlType = c.type;
            e.rig.LightBarBrightness = c.lightBar;
            e.rig.PodCommsPort = c.recordPort;
        });
        EXPECT_EQ(i.link->GetPortName(), c.port);
        EXPECT_EQ(i.link->GetBaudRate(), c.baud);
        // The test reads the fake's rig directly, so it takes the fake's mutex. The lock is
        // declared after i and is therefore released before i and its link are destroyed.
        std::lock_guard<std::mutex> lock(i.env.m);
        EXPECT_EQ(i.env.rig.PodCommsPort, c.recordAfter);
    }
    // Without a rig there is no record to ask, so the port falls back to COM2 and the dispatch
    // timer stays disabled.
    Idle noRig([](FakeEnv& e) { e.haveRig = false; });
    EXPECT_EQ(noRig.link->GetPortName(), "COM2");
    EXPECT_EQ(noRig.timers.DispatchTimer.GetEnabled(), false);
}

TEST(PodLinkState, Defaults) {
    Idle i;
    EXPECT_EQ(i.link->GetId(), 8001u);
    EXPECT_EQ(i.link->GetName(), "KV_D70Interface");
    // Declares the pod data kind only; switch-box packets still reach mask bit 7.
    for (int kind = 0; kind < kMessageKindCount; ++kind)
        EXPECT_EQ(i.link->ProducesKind(kind), kind == emk_POD_DATA) << kind;
    TPodCommandState s = i.link->GetCommandState();
    EXPECT_EQ(s.Flags, 0);
    EXPECT_EQ(s.PulsesPerLitre, 30u);
    EXPECT_EQ(s.SlowHold, 5);
    EXPECT_EQ(s.ValveResponse, 1);
    EXPECT_EQ(s.SectionCount, 1);
    EXPECT_EQ(s.LastByte, 1);
    EXPECT_EQ(s.ValveCommand, 4);
    // 2 means the switch has no say: 0 and 1 are the values that override a section request in
    // FlagsAndSections.
    for (int n = 0; n < 15; ++n) EXPECT_EQ(i.link->GetSwitchState(n), 2);
    EXPECT_FALSE(i.link->IsPortOpen());
    EXPECT_TRUE(i.link->IsAutomatic());
}

TEST(PodLinkState, ValueSetters) {
    Idle i;
    auto& l = *i.link;
    // Rates saturate instead of wrapping to the low 16 bits.
    EXPECT_EQ(l.SetTargetRate(7000.0), 65535);
    EXPECT_EQ(l.GetCommandState().TargetRate, 65535);
    EXPECT_EQ(l.SetTargetRate(-5.0), 0);
    // Rates are held in tenths and truncated, not rounded: 123.45 becomes 1234 and reads back as
    // 123.4. By the same scale 7000.0 would be 70000, which is why it stops at 65535.
    EXPECT_EQ(l.SetTargetRate(123.45), 1234);
    EXPECT_DOUBLE_EQ(l.GetTargetRate(), 123.4);

    // Also in tenths, but the limit works differently from the rate's: 9999.9 gives 99999, the
    // largest value taken, while 10000.0 would need 100000 and leaves the stored value alone
    // instead of being clamped.
    EXPECT_EQ(l.SetPulsesPerLitre(9999.9), 99999);
    EXPECT_EQ(l.GetCommandState().PulsesPerLitre, 99999u);
    l.SetPulsesPerLitre(10000.0);  // refused
    l.SetPulsesPerLitre(-1.0);     // refused
    EXPECT_EQ(l.GetCommandState().PulsesPerLitre, 99999u);

    // The upper bounds are inclusive: 9999 here and 100 for the valve response are stored, and one
    // more is ignored so the earlier value remains.
    l.SetWheelFactor(9999);
    l.SetWheelFactor(10000);
    EXPECT_EQ(l.GetCommandState().WheelFactor, 9999);
    l.SetValveResponse(100);
    l.SetValveResponse(101);
    EXPECT_EQ(l.GetCommandState().ValveResponse, 100);
    // Unlike the two setters above, this one clamps: 700 is stored as 600.
    l.SetPressureOffset(700);
    EXPECT_EQ(l.GetCommandState().PressureOffset, 600);

    // Slow hold and the second-line points follow the pressure-sensing mode.
    struct Case {
        uint8_t mode;
        uint16_t expected;
    };
    for (Case c : {Case{0, 700}, Case{1, 600}, Case{2, 5}}) {
        Idle j;
        // The mode has to be set first, because it decides how the following values are limited.
        // Mode 0 keeps 700, mode 1 cuts it to 600, and mode 2 refuses it, leaving slow hold at its
        // default 5 and both second-line points at 0.
        j.link->SetPressureSensing(c.mode);
        j.link->SetSlowHold(700);
        j.link->SetSecondLineOn(700);
        j.link->SetSecondLineOff(700);
        auto s = j.link->GetCommandState();
        EXPECT_EQ(s.SlowHold, c.expected) << int(c.mode);
        EXPECT_EQ(s.SecondLineOn, c.mode == 2 ? 0 : c.expected);
        EXPECT_EQ(s.SecondLineOff, c.mode == 2 ? 0 : c.expected);
    }

    l.SetGpsSpeed(12.34);
    EXPECT_EQ(l.GetCommandState().GpsSpeed, 123);
    l.SetGpsSpeed(100.1);  // above 1000 tenths: kept as before
    l.SetGpsSpeed(-1.0);
    EXPECT_EQ(l.GetCommandState().GpsSpeed, 123);
    // Truncated to tenths as well: 8.76 reads back as 8.7, where rounding would give 8.8.
    l.SetPodSpeed(8.76);
    EXPECT_DOUBLE_EQ(l.GetPodSpeed(), 8.7);
    l.SetActiveWidth(12000);
    EXPECT_EQ(l.GetActiveWidth(), 12000);

    // Section count by second-line mode.
    struct CountCase {
        uint8_t mode, count, stored;
    };
    // The highest count is 15 in mode 0, 14 in mode 1 and 7 in mode 2. Anything above that, a
    // count of zero or an unknown mode stores 1 and is not clamped to the limit, so 16 in mode 0
    // gives 1, not 15.
    for (CountCase c : {CountCase{0, 15, 15}, CountCase{0, 16, 1}, CountCase{1, 15, 1}, CountCase{1, 14, 14},
                        CountCase{2, 8, 1}, CountCase{2, 7, 7}, CountCase{0, 0, 1}, CountCase{3, 5, 1}}) {
        Idle j;
        j.link->SetSecondLineMode(c.mode);
        j.link->SetSectionCount(c.count);
        EXPECT_EQ(j.link->GetSectionCount(), c.stored) << int(c.mode) << "/" << int(c.count);
    }

    // Switches are numbered from 0 to 14. Setting one outside that range fails, and reading one
    // gives the neutral 2.
    EXPECT_FALSE(l.SetSwitchState(15, 1));
    EXPECT_FALSE(l.SetSwitchState(-1, 1));
    EXPECT_EQ(l.GetSwitchState(15), 2);
    EXPECT_TRUE(l.SetSwitchState(14, 0));
    EXPECT_EQ(l.GetSwitchState(14), 0);
}

TEST(PodLinkState, FlagsAndSections) {
    Idle i;
    auto& l = *i.link;
    l.SetMaster(true);
    l.SetLine1(true);
    l.SetSectionsClosed(true);
    EXPECT_TRUE(l.GetMaster());
    EXPECT_TRUE(l.GetLine1());
    EXPECT_FALSE(l.GetLine2());
    EXPECT_EQ(l.GetCommandState().Flags, 0x51);
    // Neither manual override nor manual sections: line and closed bits stay home.
    EXPECT_EQ(PodFlagsAsSent(l.GetCommandState()), 0x01);

    // Automatic link: a switch set off or on overrides the request.
    l.SetSectionCount(5);
    l.SetSwitchState(3, 0);
    // Sections count from 1 and switches from 0, so switch 3 rules section 4. The result 1 says
    // the section number was valid, not that the section went on.
    EXPECT_EQ(l.SetSection(4, true), 1);
    EXPECT_FALSE(l.IsSectionOn(4));
    l.SetSwitchState(2, 1);
    l.SetSection(3, false);
    EXPECT_TRUE(l.IsSectionOn(3));
    // Manual override applies the request as asked, and recomputes "closed".
    l.SetManualOverride();
    EXPECT_FALSE(l.IsAutomatic());
    l.SetSection(4, true);
    EXPECT_TRUE(l.IsSectionOn(4));
    EXPECT_FALSE(l.GetSectionsClosed());
    l.SetLine1(false);
    // The request is repeated because "closed" is recomputed as part of SetSection; section 4 is
    // already on, so the missing line is what makes it true.
    l.SetSection(4, true);
    EXPECT_TRUE(l.GetSectionsClosed());  // no line on: closed
    l.SetLine2(true);
    l.SetSection(3, false);
    l.SetSection(4, false);
    EXPECT_TRUE(l.GetSectionsClosed());  // no section on: closed
    EXPECT_EQ(l.SetSection(16, true), 0);
    EXPECT_EQ(l.SetSection(0, true), 0);

    // One section is put on first so that closing them has a mask bit to clear.
    l.SetSection(2, true);
    l.CloseAllSections();
    auto s = l.GetCommandState();
    EXPECT_EQ(s.SectionMask1 | s.SectionMask2, 0);
    EXPECT_TRUE(s.Flags & kPodFlagSectionsClosed);
}

TEST(PodLinkState, SplitLineMirrorsSections) {
    Idle i;
    auto& l = *i.link;
    l.SetSecondLineMode(2);
    l.SetManualOverride();
    EXPECT_EQ(l.SetSection(3, true), 1);
    auto s = l.GetCommandState();
    // Section 3 is bit 2 of the first mask, 0x04. In mode 2 its twin is eight higher, section 11,
    // which is the same bit of the second mask.
    EXPECT_EQ(s.SectionMask1, 0x04);
    EXPECT_EQ(s.SectionMask2, 0x04);  // section 11
    EXPECT_TRUE(l.IsSectionOn(11));
    // The highest section follows the mode just as the section count does: 7 here, 14 in mode 1,
    // and none at all in an unknown mode such as 5.
    EXPECT_EQ(l.SetSection(8, true), 0);
    l.SetSecondLineMode(1);
    EXPECT_EQ(l.SetSection(15, true), 0);
    EXPECT_EQ(l.SetSection(14, true), 1);
    l.SetSecondLineMode(5);
    EXPECT_EQ(l.SetSection(1, true), 0);
}

TEST(PodLinkState, ValvePacing) {
    Idle i;
    auto& l = *i.link;
    l.SendValveCommand(kValveStepOpen);
    l.SendValveCommand(kValveStepOpen);  // same millisecond: paced
    EXPECT_EQ(i.rec.RawCount(kValvePrefix), 1u);
    i.clock.Advance(50ms);
    l.SendValveCommand(kValveStepOpen);
    EXPECT_EQ(i.rec.RawCount(kValvePrefix), 1u);
    // The refused attempt at 50 ms did not restart the wait. This command comes only 51 ms after
    // that attempt but 101 ms after the last one sent, so it goes. Refused commands are dropped,
    // not queued, or the count would be higher.
    i.clock.Advance(51ms);  // 101 ms after the first
    l.SendValveCommand(kValveStepClose);
    EXPECT_EQ(i.rec.RawCount(kValvePrefix), 2u);
    // 3 and 4 always go, and reset the pacing.
    l.SendValveCommand(kValveTankCalStart);
    l.SendValveCommand(kValveStop);
    EXPECT_EQ(i.rec.RawCount(kValvePrefix), 4u);
    // The clock has not moved since the stop, so this step command goes only because the pacing
    // was reset.
    l.SendValveCommand(kValveStepOpen);
    EXPECT_EQ(i.rec.RawCount(kValvePrefix), 5u);
    EXPECT_EQ(l.GetCommandState().ValveCommand, kValveStepOpen);
    EXPECT_EQ(l.GetCounters().PodFramesSent, 5u);
    // Every raw line's code is its length.
    std::lock_guard<std::mutex> lock(i.rec.m);
    for (size_t k = 0; k < i.rec.raw.size(); ++k) EXPECT_EQ(size_t(i.rec.rawCodes[k]), i.rec.raw[k].size());
}

TEST(PodLinkState, SettingsFromThe6106RecordReachThePod) {
    struct Case {
        const char* name;
        int32_t type;
        uint8_t sectionValve, speedSensing;
        uint16_t width, gpsSpeed;
        uint8_t speedByte, lastByte;
    };
    // Section valve 0 sends the active width set by the caller, 7000; valve 1 sends the rig's 18.0
    // m as 18000. Speed sensing 0 sends the GPS speed, 5.5 as 55, and otherwise 0xFFFF; the speed
    // byte is 1 only for sensing 2. The last byte carries the PWM minimum of 40 for type 12 and 1
    // for type 2.
    const Case cases[] = {
        {"6106, active width", 2, 0, 0, 7000, 55, 0, 1},
        {"6106 bypass valve: implement width", 2, 1, 2, 18000, 0xFFFF, 1, 1},
        {"6120 takes the PWM minimum", 12, 1, 1, 18000, 0xFFFF, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig r([&](FakeEnv& e) {
            e.rig.ControlType = c.type;
            e.rig.NumberOfSections = 9;
            e.rig.TotalWidthMetres = 18.0;
            auto& p = e.rig.Pod6106;
            p.TargetRate = 7000.0;  // saturates
            p.LinePriority = 1;
            // 25.55 goes out as 255 tenths, and the wheel factor 812.9 below as a plain 812; both
            // are cut, not rounded.
            p.PPL = 25.55;
            p.Wheel = 812.9;
            p.SlowHold = 700.0;
            p.SecondLineOn = 12.0;
            p.SecondLineOff = 30.0;
            p.ValveResponse = 20;
            p.PressureOffset = 900.0;
            p.SecondLine = 1;
            p.SecondLineStep = 1;
            p.PressureSensing = 1;
            p.SpeedSensing = c.speedSensing;
            p.MinimumPwm = 40;
            p.SectionValve = c.sectionValve;
        });
        r.link->SetActiveWidth(7000);
        r.link->SetGpsSpeed(5.5);
        ASSERT_TRUE(r.StartAndWait());
        // A pass has loaded the settings once the line has given the link a byte
        // or a read has timed out; poke the line to make it prompt.
        // Slow hold follows the pressure-sensing mode that an earlier pass
        // loaded, so it settles on the second pass.
        ASSERT_TRUE(WaitUntil([&] {
            r.sim.Send({0x00});
            return r.link->GetCommandState().SlowHold == 600;
        }));
        r.link->SetGpsSpeed(5.5);
        r.Advance(340);
        r.Advance(140);
        ASSERT_TRUE(r.sim.WaitForFrames(IsPodMessage, 1, kWait));
        testsupport::PodCommand cmd;
        auto frames = r.sim.Frames();
        ASSERT_TRUE(testsupport::DecodePodCommand(frames.back(), cmd));
        EXPECT_EQ(cmd.targetRate, 65535);
        EXPECT_EQ(cmd.flags & 0x80, 0x80);
        EXPECT_EQ(cmd.pulsesPerLitre, 255u);
        EXPECT_EQ(cmd.wheel, 812);
        EXPECT_EQ(cmd.slowHold, 600);
        EXPECT_EQ(cmd.secondOn, 12);
        EXPECT_EQ(cmd.secondOff, 30);
        EXPECT_EQ(cmd.valveResponse, 20);
        EXPECT_EQ(cmd.pressureOffset, 600);
        EXPECT_EQ(cmd.width, c.width);
        EXPECT_EQ(cmd.gpsSpeed, c.gpsSpeed);
        EXPECT_EQ(cmd.sectionCount, 9);
        EXPECT_EQ(cmd.secondLineMode, 1);
        EXPECT_EQ(cmd.secondLineStep, 1);
        EXPECT_EQ(cmd.pressureSensing, 1);
        EXPECT_EQ(cmd.speedSensing, c.speedByte);
        EXPECT_EQ(cmd.lastByte, c.lastByte);
    }
}

TEST(PodLinkState, RateSourceDecidesTheTarget) {
    LinkRig r([](FakeEnv& e) { e.rig.Pod6106.TargetRate = 80.0; });
    // The map rate is stored but has no effect until the source is 2; until then each settings
    // pass takes the record's 80.0.
    r.link->SetMapRate(123.4);
    ASSERT_TRUE(r.StartAndWait());
    r.sim.Send({0x00});
    ASSERT_TRUE(WaitUntil([&] { return r.link->GetTargetRate() == 80.0; }));
    r.link->SetRateSource(2);
    r.sim.Send({0x00});
    ASSERT_TRUE(WaitUntil([&] { return r.link->GetCommandState().TargetRate == 1234; }));
    r.link->SetRateSource(1);
    r.link->SetTargetRate(42.0);
    // A new section count shows that a later pass has loaded the settings.
    r.env.Edit([](FakeEnv& e) { e.rig.NumberOfSections = 7; });
    ASSERT_TRUE(WaitUntil([&] {
        r.sim.Send({0x00});
        return r.link->GetSectionCount() == 7;
    }));
    // Source 1 leaves the caller's rate alone: had the pass applied the record, this would be 800,
    // and the map rate would give 1234.
    EXPECT_EQ(r.link->GetCommandState().TargetRate, 420);
}

TEST(PodLinkState, SettingsFromARecord) {
    CMistbox6106Params record(3);
    // A new record and the link's own defaults agree.
    TPod6106Settings fromNew = Pod6106SettingsFrom(record);
    TPod6106Settings defaults;
    EXPECT_EQ(fromNew.TargetRate, defaults.TargetRate);
    EXPECT_EQ(fromNew.PPL, defaults.PPL);
    EXPECT_EQ(fromNew.Wheel, defaults.Wheel);
    EXPECT_EQ(fromNew.SecondLineOn, defaults.SecondLineOn);
    EXPECT_EQ(fromNew.SecondLineOff, defaults.SecondLineOff);
    EXPECT_EQ(fromNew.ValveResponse, defaults.ValveResponse);
    EXPECT_EQ(fromNew.MinimumPwm, defaults.MinimumPwm);

    record.TargetRate = 75.5;
    record.SectionValve = 1;
    record.MinimumPwm = 40;
    record.SpeedSensing = 2;
    record.LinePriority = 1;
    record.SlowHold = 12.0;
    // The record's values are copied in their own units; scaling to tenths and limiting happen
    // later, in the link's setters.
    TPod6106Settings s = Pod6106SettingsFrom(record);
    EXPECT_EQ(s.TargetRate, 75.5);
    EXPECT_EQ(s.SectionValve, 1);
    EXPECT_EQ(s.MinimumPwm, 40);
    EXPECT_EQ(s.SpeedSensing, 2);
    EXPECT_EQ(s.LinePriority, 1);
    EXPECT_EQ(s.SlowHold, 12.0);
}
