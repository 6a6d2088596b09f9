// The kernel's pass driven by hand: manual clock, fake links, no kernel
// thread. Watchdogs, status lines, the packet queue and the line offset.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "API/GPS_Interface/AutoSteerPacket.h"
#include "API/Geometry/Alarms.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/Kernel/Kernel.h"
#include "API/Kernel/RunLineManager.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelTestKit.h"
#include "tests/Support/JobFileMaker.h"
#include "tests/Support/KernelFixture.h"

namespace {

using namespace std::chrono_literals;
using kerneltest::FakeControllerLink;
using kerneltest::FakeLinkFactory;
using kerneltest::FeedbackLog;
using kerneltest::RecordingKernel;

// Drives the kernel one pass at a time on the test's own thread, over fake links and a clock that
// moves only when told, so a time-out can be met to the millisecond. A test changes the shared
// fixture state (rig, work state, alarms, flags) or feeds the fake GPS link, advances the clock,
// calls Pass, then reads back alarms, sent sentences and recorded link calls. Flags and options
// have to be set before Build, because a test that needs others builds its kernel anew. A rebuild
// also replaces the GPS link pointer the tests look through.
class KernelPassTest : public ::testing::Test {
protected:
    // A fatal assertion inside Build makes gtest skip the test body, so no test starts with an
    // uninitialised kernel or a null GPS link.
    void SetUp() override { Build(); }

    // A kernel over the fixture, initialised and ready to pass; the
    // work state's start-up GPS alarms are cleared so each test starts clean.
    void Build(SKernelOptions options = {}) {
        // The old kernel goes before the new one is made, so two kernels never work on the same
        // fixture and link factory at once.
        kernel.reset();
        CKernelContext context = f.Context();
        // The flag is read at each call, not copied, so a test can start and end a refusal while
        // the kernel exists.
        context.ConfigWritesRefused = [this] { return configRefused.load(); };
        kernel = std::make_unique<RecordingKernel>(context, links, feedback.Options(options));
        ASSERT_TRUE(kernel->Initialize());
        // Fetched only after Initialize and again on every build, since the pointer must belong to
        // the link of the present kernel.
        gps = links.Gps();
        ASSERT_NE(gps, nullptr);
        for (uint8_t id : {eai_GPS_NO_COMMS, eai_GPS_PORT_OPEN_FAILED}) f.Alarms.Clear(id);
        kernel->PrepareLoop();
    }
    // With a wait of zero a pass over an empty queue times out at once instead of sleeping, so the
    // tests use up no real time.
    void Pass() { kernel->RunPass(0ms); }
    // What the configuration says of the run's writes.
    std::atomic<bool> configRefused{false};
    bool Alarm(uint8_t id) { return f.Alarms.IsActive(id); }
    // Builds the sentence from the rig's present parameters and counts exact matches among all
    // that was sent since the link's records were last cleared. The count is therefore cumulative:
    // three disengagements in one test read 1, 2, 3.
    int Disengages() {
        const std::string d = f.Rig().AutoSteerParams.BuildDisengageSentence();
        int n = 0;
        for (const auto& s : gps->Sent()) n += s == d ? 1 : 0;
        return n;
    }
    // A controller link of the rig's type, as the controller part installs it.
    FakeControllerLink* InstallController(int32_t type) {
        // The rig's type and the type stored with the link below are set alike, so the kernel sees
        // a controller that fits its rig.
        f.Rig().ControlType = type;
        auto link = std::make_unique<FakeControllerLink>(f.Dir.Path(), std::initializer_list<int>{emk_POD_DATA});
        // Taken before ownership moves to the kernel. The returned pointer is only good while the
        // kernel keeps this link; a test must not use it after a rebuild.
        FakeControllerLink* raw = link.get();
        SControllerLink c;
        // The port is made while the local pointer still holds the link; after the move below,
        // dereferencing it would be dereferencing null. Moving the pointer leaves the link itself
        // where it is, so the port still refers to the right object.
        c.Port = MakeControllerPort(*link);
        c.Link = std::move(link);
        c.ControlType = type;
        c.Mask = 0x10;
        kernel->InstallControllerLink(std::move(c));
        kernel->PrepareLoop();  // remembers the rig's controller port
        return raw;
    }

    // Members are destroyed in reverse order, so the kernel goes first, then the feedback log and
    // the links, and the fixture they all work on last. Keep this order when adding members.
    testsupport::KernelFixture f;
    FakeLinkFactory links{f.Dir.Path()};
    FeedbackLog feedback;
    std::unique_ptr<RecordingKernel> kernel;
    // Not owned; Build sets it, and any test that makes a kernel by hand must set it again.
    kerneltest::FakeGpsLink* gps = nullptr;
};

// Before its first fix the receiver's rate is unknown: it may be a 1 Hz
// receiver in its first second, so the watchdog waits its longest time-out.
TEST_F(KernelPassTest, NoGpsDataRaisesAlarmOneAfterTheLongestTimeOutThenAgainAfterIt) {
    const int64_t timeout = CKernel::kGpsTimeoutMaxMs;
    CWorkCollection& w = f.Work;
    w.SetGuiding(true);
    w.SetActiveRunLineId(5);
    w.SetGroundSpeed(12.0);
    const uint8_t cleared[] = {eai_GPS_NO_VALID_POSITION, eai_GPS_AUTONOMOUS, eai_GPS_POOR_HDOP,
                               eai_GPS_INSUFFICIENT_SATELLITES, eai_STEERING_NO_MESSAGES, eai_STEERING_NOT_SELECTED};
    // Raised by hand beforehand, so that finding them inactive after the time-out proves that the
    // time-out cleared them.
    for (uint8_t id : cleared) f.Alarms.Raise(id, 1, 1);

    // The bound is strict: at exactly the time-out nothing changes, one millisecond later the
    // alarm is up, guiding is off, no run line is active and the speed is zero.
    f.AdvanceMs(timeout);
    Pass();
    EXPECT_FALSE(Alarm(eai_GPS_NO_COMMS)) << "the time-out itself is not yet a time-out";
    EXPECT_EQ(w.Guiding, 1);
    EXPECT_EQ(w.GetGroundSpeed(), 12.0);

    f.AdvanceMs(1);
    Pass();
    EXPECT_TRUE(Alarm(eai_GPS_NO_COMMS));
    EXPECT_FALSE(w.GetGpsCommsOk());
    EXPECT_EQ(w.Guiding, 0);
    EXPECT_EQ(w.ActiveRunLineId, -1);
    EXPECT_EQ(w.GetGroundSpeed(), 0.0);
    for (uint8_t id : cleared) EXPECT_FALSE(Alarm(id)) << int(id);
    EXPECT_EQ(kernel->CoverageResets(), 1) << "recording restarts while GPS is missing";

    // The watchdog restarted: the next time-out is as long again.
    f.Alarms.Clear(eai_GPS_NO_COMMS);
    f.AdvanceMs(timeout);
    Pass();
    EXPECT_FALSE(Alarm(eai_GPS_NO_COMMS));
    f.AdvanceMs(1);
    Pass();
    EXPECT_TRUE(Alarm(eai_GPS_NO_COMMS));
}

TEST_F(KernelPassTest, SteeringIsDisengagedAtOnceAndEvery200MsUntilItReportsDisabled) {
    // Without this the kernel sends the controller nothing, as the next test shows.
    kernel->SetAutosteerHeard();
    f.Work.SetSteeringEnabled(true);
    f.AdvanceMs(CKernel::kGpsTimeoutMaxMs + 1);
    Pass();
    EXPECT_EQ(Disengages(), 1) << "at once on the time-out";
    // 199 ms after the first sentence is too early; the next millisecond makes 200 and brings the
    // second one. The interval then counts from that sentence, so another 200 ms brings the third.
    f.AdvanceMs(199);
    Pass();
    EXPECT_EQ(Disengages(), 1);
    f.AdvanceMs(1);
    Pass();
    EXPECT_EQ(Disengages(), 2);
    f.AdvanceMs(200);
    Pass();
    EXPECT_EQ(Disengages(), 3);

    // The controller's sentence says it let go (the link wrote its report
    // into the work state first).
    f.Work.SetSteeringEnabled(false);
    CAutoSteerPacket letGo(1);
    letGo.HappyFlag = false;
    // Handling this packet with steering already reported off ends the lost state. The 400 ms that
    // follow would have room for two more sentences, yet the count stays at 3.
    kernel->QueuePacket(emk_AUTOSTEER, &letGo);
    Pass();
    EXPECT_FALSE(kernel->IsGpsLost());
    f.AdvanceMs(400);
    Pass();
    EXPECT_EQ(Disengages(), 3);
    EXPECT_NE(kernel->GetLastDisengageUs(), 0);
}

TEST_F(KernelPassTest, NothingGoesToTheAutosteerControllerBeforeItWasHeard) {
    // Same course as the test before, except that the controller was never heard: both the
    // sentence due at the time-out and the repeat after 200 ms must stay away.
    f.Work.SetSteeringEnabled(true);
    f.AdvanceMs(CKernel::kGpsTimeoutMaxMs + 1);
    Pass();
    f.AdvanceMs(200);
    Pass();
    EXPECT_TRUE(gps->Sent().empty());
}

TEST_F(KernelPassTest, ExcessSpeedDisengagesEveryPassAndAlarm101ClearsBelow35) {
    kernel->SetAutosteerHeard();
    struct Case {
        double speed;
        bool steering;
        int disengagesPerPass;
    } cases[] = {{40.1, true, 1}, {40.0, true, 0}, {60.0, false, 0}, {12.0, true, 0}};
    // The speed limit is strict: 40.1 disengages and 40.0 does not, and 60.0 sends nothing while
    // steering is off. The clock stands still between the two passes, so two sentences at 40.1
    // show that the 200 ms spacing does not apply here.
    for (const auto& c : cases) {
        gps->ClearRecords();
        f.Work.SetGroundSpeed(c.speed);
        f.Work.SetSteeringEnabled(c.steering);
        Pass();
        Pass();
        EXPECT_EQ(Disengages(), 2 * c.disengagesPerPass) << c.speed << " km/h, steering " << c.steering;
    }
    // Raised by hand, because only the clearing is tested: 35.0 keeps the alarm and 34.9 ends it.
    f.Alarms.Raise(eai_STEERING_SPEED_TOO_HIGH, 1, 1);
    f.Work.SetGroundSpeed(35.0);
    Pass();
    EXPECT_TRUE(Alarm(eai_STEERING_SPEED_TOO_HIGH));
    f.Work.SetGroundSpeed(34.9);
    Pass();
    EXPECT_FALSE(Alarm(eai_STEERING_SPEED_TOO_HIGH));
}

TEST_F(KernelPassTest, ChangedGpsPortOrBaudReachesTheLinkWithinOnePass) {
    struct Case {
        const char* port;
        int32_t baud;
        std::vector<std::string> calls;
    } cases[] = {
        {"COM4", 8, {"port COM4", "reset"}},
        {"COM4", 5, {"baud 5", "reset"}},
        {"COM7", 3, {"port COM7", "baud 3", "reset"}},  // both: one reset
        {"COM7", 3, {}},                                // unchanged: nothing
    };
    // The rows run on one kernel, each compared with the settings the row before left behind, so
    // their order matters. Row two repeats COM4 and changes only the rate from 8 to 5; row four
    // repeats row three and must cause no call. Row one expects no rate call, so it relies on the
    // rig starting at 8.
    for (const auto& c : cases) {
        gps->ClearRecords();
        f.Rig().GPSParams.CommsPort = c.port;
        f.Rig().GPSParams.BaudRateEnum = c.baud;
        Pass();
        EXPECT_EQ(gps->Calls(), c.calls) << c.port << " " << c.baud;
        EXPECT_FALSE(kernel->IsGpsLost()) << "a new port is no lost GPS";
    }
}

// The link takes the port it was made with; a change stored before the
// kernel's first pass is handed over on that pass.
TEST_F(KernelPassTest, APortChangedBeforeTheFirstPassReachesTheLink) {
    // Built by hand instead of through Build, since the settings have to change after Initialize
    // has made the link but before the loop is prepared.
    kernel.reset();
    kernel = std::make_unique<RecordingKernel>(f.Context(), links, feedback.Options({}));
    ASSERT_TRUE(kernel->Initialize());
    gps = links.Gps();
    const std::string made = f.Rig().GPSParams.CommsPort.Get();
    // Picks a value that differs from whatever the fixture's rig holds, as an equal one would
    // produce no call: a link made with COM5 gets COM6, any other gets COM5. The rate is chosen
    // the same way.
    f.Rig().GPSParams.CommsPort = made == "COM5" ? "COM6" : "COM5";
    f.Rig().GPSParams.BaudRateEnum = f.Rig().GPSParams.BaudRateEnum.load() == 9 ? 10 : 9;
    kernel->PrepareLoop();
    // Cleared after preparing the loop, so the calls compared below come from the pass alone.
    gps->ClearRecords();
    Pass();
    const std::vector<std::string> expected = {"port " + f.Rig().GPSParams.CommsPort.Get(),
                                               "baud " + std::to_string(f.Rig().GPSParams.BaudRateEnum.load()),
                                               "reset"};
    EXPECT_EQ(gps->Calls(), expected);
}

// With the terminal controller the link stays on "COM2" at 19200: a port or
// rate stored meanwhile is not handed over and costs no fix.
TEST_F(KernelPassTest, WithTheTerminalControllerAStoredPortOrRateIsNotHandedOver) {
    f.Work.SetRQ9000Present(true);
    // This pass lets the kernel take note of the terminal controller; link calls it may make are
    // discarded before the settings change.
    Pass();
    gps->ClearRecords();
    f.Rig().GPSParams.BaudRateEnum = 9;
    Pass();
    f.Rig().GPSParams.CommsPort = "COM4";
    Pass();
    EXPECT_TRUE(gps->Calls().empty());
    EXPECT_FALSE(Alarm(eai_GPS_NO_COMMS));
    EXPECT_EQ(f.Rig().GPSParams.BaudRateEnum.load(), 9) << "stored as chosen";
}

TEST_F(KernelPassTest, ReplayIgnoresPortSettingsAndHasNoPortAlarm) {
    // The flag takes effect through the rebuild below; the kernel from SetUp was made without it.
    f.Flags.ReplayGpsFile = true;
    Build();
    ASSERT_TRUE(kernel->IsReplay());
    EXPECT_EQ(kernel->GetGpsInterface(), nullptr);
    f.Rig().GPSParams.CommsPort = "COM9";
    // Raised by hand so that its absence after the pass shows that replay clears it, not merely
    // that it was never raised.
    f.Alarms.Raise(eai_GPS_PORT_OPEN_FAILED, 1, 1);
    Pass();
    EXPECT_TRUE(gps->Calls().empty());
    EXPECT_FALSE(Alarm(eai_GPS_PORT_OPEN_FAILED));
}

TEST_F(KernelPassTest, GpsPortAlarmFollowsThePort) {
    // The alarm follows the link's state on each pass in both directions, with no delay: the clock
    // is not moved here.
    gps->PortOpen = false;
    Pass();
    EXPECT_TRUE(Alarm(eai_GPS_PORT_OPEN_FAILED));
    gps->PortOpen = true;
    Pass();
    EXPECT_FALSE(Alarm(eai_GPS_PORT_OPEN_FAILED));
}

TEST_F(KernelPassTest, BoomStatusSilenceSwitchesApplicationOffOnRowlinkRigsOnly) {
    for (int32_t type : {ect_ROWLINK_NG_6300, ect_AUTO_SPRAY_BOOM_6106}) {
        f.Rig().ControlType = type;
        kernel->PrepareLoop();
        f.Alarms.Clear(eai_NG_NO_COMMS);
        f.Work.SetApplicationOn(true);
        f.Work.SetSectionMask(0x1f);
        // The pass at 4999 ms must not restart the watchdog, or the alarm would not come at 4999 +
        // 1 + 1 = 5001 ms.
        f.AdvanceMs(4999);
        Pass();
        f.AdvanceMs(1);
        Pass();
        EXPECT_FALSE(Alarm(eai_NG_NO_COMMS)) << "5000 ms since the last sentence is still in time";
        EXPECT_EQ(f.Work.ApplicationOn, 1);
        f.AdvanceMs(1);
        Pass();
        // On the other type the same silence leaves application on and the section mask at 0x1f.
        const bool rowlink = type == ect_ROWLINK_NG_6300;
        EXPECT_EQ(Alarm(eai_NG_NO_COMMS), rowlink) << type;
        EXPECT_EQ(f.Work.ApplicationOn, rowlink ? 0 : 1) << type;
        EXPECT_EQ(f.Work.GetSectionMask(), rowlink ? 0 : 0x1f) << type;
    }
    // Only the module's next sentence clears the alarm (the boom-status
    // tests): a watchdog in time, as the raise itself restarts it, does not.
    f.Rig().ControlType = ect_ROWLINK_NG_6300;
    f.Alarms.Raise(eai_NG_NO_COMMS, 1, 1);
    kernel->RestartRowlinkWatchdog();
    Pass();
    EXPECT_TRUE(Alarm(eai_NG_NO_COMMS));
}

TEST_F(KernelPassTest, SwitchBoxIsAbsentAfter5000MsWithoutAPacket) {
    // Presence is set by hand and no packet follows; it survives a silence of exactly 5000 ms and
    // ends at 5001.
    f.Work.SetSwitchBoxPresent(true);
    f.AdvanceMs(5000);
    Pass();
    EXPECT_TRUE(f.Work.GetSwitchBoxPresent());
    f.AdvanceMs(1);
    Pass();
    EXPECT_FALSE(f.Work.GetSwitchBoxPresent());
}

TEST_F(KernelPassTest, StatusLineThreeIsClearedOnPasses1And51And101) {
    std::vector<int> clearedOn;
    for (int pass = 1; pass <= 101; ++pass) {
        // Comparing the number of messages before and after finds the passes that wrote one. The
        // clock never moves, so the spacing of 50 is counted in passes, not in time.
        const size_t before = feedback.On(CKernel::kIdleStatusChannel).size();
        Pass();
        if (feedback.On(CKernel::kIdleStatusChannel).size() > before) clearedOn.push_back(pass);
    }
    EXPECT_EQ(clearedOn, (std::vector<int>{1, 51, 101}));
    EXPECT_EQ(feedback.On(CKernel::kIdleStatusChannel).front(), "");
    EXPECT_EQ(feedback.On(CKernel::kLinkStatusChannel).back(), "GPS Tx=0 Rx=0");
}

TEST_F(KernelPassTest, QueuedPacketsAreHandledOnePerPassWithoutWaiting) {
    // The numbers 11 to 13 identify the packets in the record, so both their kinds and their order
    // can be checked.
    auto a = kerneltest::Gga(11);
    auto b = kerneltest::Vtg(12);
    auto c = kerneltest::BoomStatus(13);
    gps->Feed(emk_GGA, a);
    gps->Feed(emk_VTG, b);
    gps->Feed(emk_RL_NG, c);
    for (int pass = 1; pass <= 3; ++pass) {
        kernel->RunPass(200ms);  // the event is set: no wait
        EXPECT_EQ(kernel->HandledCount(), pass);
        EXPECT_EQ(kernel->TimeOuts(), 0) << "pass " << pass << " waited for the time-out";
    }
    const std::vector<std::pair<int32_t, int32_t>> order = {{emk_GGA, 11}, {emk_VTG, 12}, {emk_RL_NG, 13}};
    EXPECT_EQ(kernel->Handled(), order);
    kernel->RunPass(0ms);
    EXPECT_EQ(kernel->TimeOuts(), 1) << "an empty queue times out and updates the boom";
    EXPECT_EQ(kernel->HandledCount(), 3);
}

TEST_F(KernelPassTest, FullQueueDropsTheOldestAndCountsThem) {
    SKernelOptions o;
    o.QueueLimit = 4;
    // The queue limit is an option handed over at construction, hence the rebuild.
    Build(o);
    // Ten packets for four places: 1 to 6 are dropped one by one as newer ones arrive, and 7 to 10
    // remain. Four passes then empty the queue, one packet each.
    for (int i = 1; i <= 10; ++i) {
        auto p = kerneltest::Gga(i);
        gps->Feed(emk_GGA, p);
    }
    EXPECT_EQ(kernel->GetQueueLength(), 4u);
    EXPECT_EQ(kernel->GetDroppedPackets(), 6u);
    for (int i = 0; i < 4; ++i) Pass();
    const std::vector<std::pair<int32_t, int32_t>> newest = {{emk_GGA, 7}, {emk_GGA, 8}, {emk_GGA, 9}, {emk_GGA, 10}};
    EXPECT_EQ(kernel->Handled(), newest);
}

TEST_F(KernelPassTest, PacketOfTheWrongClassForItsKindIsRefused) {
    auto vtg = kerneltest::Vtg(1);
    // The class is checked on queuing, so both refusals are counted without a pass: a VTG packet
    // offered as GGA, and a kind that takes no such packet.
    kernel->QueuePacket(emk_GGA, &vtg);
    kernel->QueuePacket(emk_UNUSED_5, &vtg);
    EXPECT_EQ(kernel->GetQueueLength(), 0u);
    EXPECT_EQ(kernel->GetRefusedPackets(), 2u);
}

TEST_F(KernelPassTest, LineOffsetMovesEveryParallelLineToTheRightOfItsDirection) {
    struct Line {
        double lx, ly, rx, ry;
    };
    const Line lines[] = {
        {500000, 5800000, 500000, 5800100},  // north: right is east
        {500000, 5800000, 500100, 5800000},  // east: right is south
        {500000, 5800000, 500070.710678, 5800070.710678},  // north-east: right is south-east
    };
    for (uint32_t i = 0; i < 3; ++i) {
        auto* r = new CParRunLineData(i + 1);
        r->LEasting = lines[i].lx;
        r->LNorthing = lines[i].ly;
        r->REasting = lines[i].rx;
        r->RNorthing = lines[i].ry;
        f.Job.ParRunLineRecords.Insert(i + 1, 0, r);
    }
    // An offset of 500 moves a line by 0.5 coordinate units. For a unit direction (x, y) the
    // right-hand side is (y, -x): north (0, 1) gives (0.5, 0), east (1, 0) gives (0, -0.5), and
    // north-east gives about (0.354, -0.354).
    const double dx[] = {0.5, 0.0, 0.5 * std::sqrt(0.5)};
    const double dy[] = {0.0, -0.5, -0.5 * std::sqrt(0.5)};
    // This only stores the offset; the lines move in the next pass, which also sets the pending
    // value back to zero so that it is not applied twice.
    kernel->SetLineOffset(500);
    EXPECT_EQ(kernel->GetPendingLineOffset(), 500);
    Pass();
    EXPECT_EQ(kernel->GetPendingLineOffset(), 0);
    Pass();  // applied once only
    for (uint32_t i = 0; i < 3; ++i) {
        const CParRunLineData* r = f.Job.ParRunLineRecords.Find(i + 1, 0);
        EXPECT_NEAR(r->LEasting, lines[i].lx + dx[i], 1e-6) << i;
        EXPECT_NEAR(r->LNorthing, lines[i].ly + dy[i], 1e-6) << i;
        EXPECT_NEAR(r->REasting, lines[i].rx + dx[i], 1e-6) << i;
        EXPECT_NEAR(r->RNorthing, lines[i].ry + dy[i], 1e-6) << i;
    }
    // The offset acts on the lines as they now stand, not on their first position: 500000.5 less
    // 0.5 is 500000.0 again.
    kernel->SetLineOffset(-500);  // back to the left
    Pass();
    EXPECT_NEAR(f.Job.ParRunLineRecords.Find(1, 0)->LEasting, 500000.0, 1e-6);
}

TEST_F(KernelPassTest, FailingStepIsReportedAndThePassGoesOn) {
    // Stays set for both passes, so the watchdog check at the end also runs behind a step that
    // throws.
    kernel->ThrowInReconfigure = true;
    auto p = kerneltest::Gga(1);
    gps->Feed(emk_GGA, p);
    Pass();
    EXPECT_TRUE(LastErrorText().starts_with("API/Kernel/Kernel:")) << LastErrorText();
    EXPECT_NE(LastErrorText().find("reconfigure failed"), std::string::npos);
    EXPECT_EQ(feedback.On(CKernel::kIdleStatusChannel).size(), 1u) << "later steps ran";
    EXPECT_EQ(kernel->HandledCount(), 1) << "the packet was still handled";
    f.AdvanceMs(CKernel::kGpsTimeoutMaxMs + 1);
    Pass();
    EXPECT_TRUE(Alarm(eai_GPS_NO_COMMS)) << "the watchdog after the failing step still runs";
}

TEST_F(KernelPassTest, ControllerSilenceRaisesAlarm7AndRestartsOnly73V1Links) {
    struct Case {
        int32_t type;
        int restartsPerTimeout;
    } cases[] = {{ect_AUTO_SPRAY_BOOM_6106, 0}, {ect_7300, 0}, {ect_73V1, 1}};
    for (const auto& c : cases) {
        // Each type gets a new link, so its restart count begins at zero.
        FakeControllerLink* link = InstallController(c.type);
        f.Alarms.Clear(eai_MISTBOX_NO_COMMS);
        f.Work.SetPodCommsOk(true);
        f.AdvanceMs(5000);
        Pass();
        EXPECT_FALSE(Alarm(eai_MISTBOX_NO_COMMS)) << c.type;
        f.AdvanceMs(1);
        Pass();
        EXPECT_TRUE(Alarm(eai_MISTBOX_NO_COMMS)) << c.type;
        EXPECT_FALSE(f.Work.GetPodCommsOk());
        // The first time-out restarted the watchdog, so another 5001 ms makes a second one. The
        // 73V1 link is then restarted twice, the other two not at all.
        f.AdvanceMs(5001);
        Pass();
        EXPECT_EQ(link->Restarts(), 2 * c.restartsPerTimeout) << c.type;
    }
}

TEST_F(KernelPassTest, ChangedControllerPortRestartsTheLinkAndClosedPortRaisesAlarm6) {
    FakeControllerLink* link = InstallController(ect_7300);
    // Changed after the install, which remembered the earlier port; otherwise the pass would see
    // no difference.
    f.Rig().SprayController7300Params.CommsPort = "COM5";
    Pass();
    EXPECT_EQ(link->Ports(), std::vector<std::string>{"COM5"});
    EXPECT_EQ(link->Restarts(), 1);
    // The clock has not moved, so this alarm comes from the port change itself and not from the
    // watchdog.
    EXPECT_TRUE(Alarm(eai_MISTBOX_NO_COMMS));
    link->PortOpen = false;
    Pass();
    EXPECT_TRUE(Alarm(eai_MISTBOX_PORT_OPEN_FAILED));
    link->PortOpen = true;
    Pass();
    EXPECT_FALSE(Alarm(eai_MISTBOX_PORT_OPEN_FAILED));
}

TEST_F(KernelPassTest, SimulatedPodNeverRaisesControllerAlarms) {
    f.Flags.SimulatePod = true;
    Build();
    InstallController(ect_AUTO_SPRAY_BOOM_6106);
    // Every alarm in the range is raised first, so the loop below proves clearing. Both loops
    // count through the ids, so an alarm added between the two ends is covered as well.
    for (uint8_t id = eai_MISTBOX_PORT_OPEN_FAILED; id <= eai_MISTBOX_RATE_ALARM; ++id) f.Alarms.Raise(id, 1, 1);
    // Four times the 5000 ms after which a real controller's silence would raise the alarm.
    f.AdvanceMs(20000);
    Pass();
    for (uint8_t id = eai_MISTBOX_PORT_OPEN_FAILED; id <= eai_MISTBOX_RATE_ALARM; ++id) EXPECT_FALSE(Alarm(id)) << int(id);
    EXPECT_TRUE(f.Work.GetPodCommsOk());
}

TEST_F(KernelPassTest, VariableRateControllerWatchdog) {
    FakeControllerLink* link = InstallController(ect_VRC_8000);
    f.AdvanceMs(5001);
    Pass();
    EXPECT_TRUE(Alarm(eai_VRC_NO_COMMS));
    EXPECT_FALSE(f.Work.GetVrcCommsOk());
    // Silence alone does not restart this link; the changed port below does.
    EXPECT_EQ(link->Restarts(), 0);
    f.Rig().VRC8000Params.CommsPort = "COM6";
    Pass();
    EXPECT_EQ(link->Restarts(), 1);
    EXPECT_EQ(link->Ports(), std::vector<std::string>{"COM6"});
    link->PortOpen = false;
    Pass();
    EXPECT_TRUE(Alarm(eai_VRC_PORT_OPEN_FAILED));

    // Another type: every variable-rate alarm goes.
    f.Rig().ControlType = ect_SCREEN;
    // Raised after the type has changed, on top of the two alarms left from above, so the pass has
    // several to clear.
    f.Alarms.Raise(eai_VRC_FAN_SLOW, 3, 1);
    Pass();
    for (int id = eai_VRC_EEPROM_WILL_NOT_PROGRAM; id <= eai_VRC_GPS_AUTONOMOUS; ++id)
        EXPECT_FALSE(Alarm(static_cast<uint8_t>(id))) << id;
    EXPECT_EQ(feedback.On(CKernel::kControllerStatusChannel).back(), "POD Tx=0 Rx=0");
}

TEST_F(KernelPassTest, EndedGpsSourceMakesEverythingSafeOnceAndTheKernelGoesOn) {
    kernel->SetAutosteerHeard();
    f.Work.SetApplicationOn(true);
    f.Work.SetSectionMask(0x7fff);
    gps->Start();
    gps->Finish();
    // Waiting for the source to end keeps the pass from running ahead of it. The clock stays put,
    // so all that follows comes from the ended source and not from the GPS time-out.
    gps->WaitFor();
    ASSERT_TRUE(gps->IsFinished());
    Pass();
    EXPECT_TRUE(kernel->IsGpsSourceEnded());
    EXPECT_TRUE(Alarm(eai_GPS_NO_COMMS));
    EXPECT_EQ(f.Work.ApplicationOn, 0);
    EXPECT_EQ(f.Work.GetSectionMask(), 0);
    EXPECT_EQ(Disengages(), 1);
    EXPECT_EQ(kernel->SectionCloses(), 1);
    // The two further passes must count as usual but close the sections no second time.
    const uint64_t passes = kernel->GetPassCount();
    Pass();
    Pass();
    EXPECT_EQ(kernel->GetPassCount(), passes + 2);
    EXPECT_EQ(kernel->SectionCloses(), 1) << "made safe once";
}

TEST_F(KernelPassTest, WithoutARigNothingNeedingOneRuns) {
    kernel->SetAutosteerHeard();
    // With a rig, each of these settings would have an effect: steering on at 50 km/h is over the
    // limit of 40, and 20000 ms is well past the boom-status bound of 5000. The GPS watchdog needs
    // no rig, so its alarm still comes.
    f.SetRigPresent(false);
    f.Work.SetSteeringEnabled(true);
    f.Work.SetGroundSpeed(50.0);
    f.AdvanceMs(20000);
    Pass();
    Pass();
    EXPECT_TRUE(gps->Sent().empty()) << "no rig, no autosteer";
    EXPECT_TRUE(gps->Calls().empty());
    EXPECT_FALSE(Alarm(eai_NG_NO_COMMS));
    EXPECT_TRUE(Alarm(eai_GPS_NO_COMMS));
}

// A job file that refuses writes is the driver's alarm from the next pass
// on, for as long as that job is open; the next job's store, or none, ends it.
TEST_F(KernelPassTest, AJobFileThatRefusesWritesIsAnAlarmWhileItsJobIsOpen) {
    Pass();
    EXPECT_FALSE(Alarm(eai_JOB_FILE_WRITE_FAILED));
    const std::filesystem::path refusing = f.Dir.Path() / "REFUSING.QVJ";
    { testsupport::JobFileWriter w(refusing); }
    std::string name = refusing.filename().string();
    f.JobStore.Install(testsupport::StartJobStore(f.Dir.Path(), name, nullptr, nullptr, true, [](sqlite3* db) {
        sqlite3_exec(db, "PRAGMA query_only = 1;", nullptr, nullptr, nullptr);
    }));
    Pass();
    EXPECT_FALSE(Alarm(eai_JOB_FILE_WRITE_FAILED)) << "nothing refused yet";
    CCoverageData record(1);
    // A true result only means the record was accepted; the refusal shows up later, which is why
    // the test polls for it.
    ASSERT_TRUE(f.JobStore.Save(&record));
    // Real time, because the store does not run on the manual clock. The 30 seconds are only an
    // upper limit; the loop ends as soon as the failure is seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!f.JobStore.IsFailing() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(f.JobStore.IsFailing());
    Pass();
    EXPECT_TRUE(Alarm(eai_JOB_FILE_WRITE_FAILED));
    EXPECT_STREQ(AlarmText(eai_JOB_FILE_WRITE_FAILED), "JOB FILE WRITE FAILED");
    Pass();
    EXPECT_EQ(f.Alarms.RaiseCount(eai_JOB_FILE_WRITE_FAILED), 1) << "raised once, not every pass";

    // Closed: the store's failure went with it.
    f.JobStore.Stop();
    Pass();
    EXPECT_FALSE(Alarm(eai_JOB_FILE_WRITE_FAILED));
    // Another job whose file takes its writes.
    name.clear();
    f.JobStore.Install(testsupport::StartJobStore(f.Dir.Path(), name, nullptr, nullptr));
    ASSERT_TRUE(f.JobStore.Save(&record));
    // The write has to be through before the pass, or the missing alarm would prove nothing.
    ASSERT_TRUE(f.FlushStore());
    Pass();
    EXPECT_FALSE(Alarm(eai_JOB_FILE_WRITE_FAILED));
}

// The configuration refusing the run's writes is alarm 103 only once the
// refusal has lasted as long as the job file's writes are waited for: a
// backup reading it for a few seconds (refused spells, each shorter) is no
// alarm; a longer one is, until the writes go through again.
TEST_F(KernelPassTest, AConfigurationRefusingBrieflyIsNoAlarmAndLongerIs) {
    const int64_t bound = CJobPersistenceEngine::kBusyTimeoutMs;
    for (int spell = 0; spell < 3; ++spell) {
        configRefused = true;
        Pass();
        // Each spell stops 200 ms short of the bound. The pass after the refusal ends makes the
        // kernel forget its start; otherwise the spells would add up to an alarm.
        f.AdvanceMs(bound - 200);
        Pass();
        EXPECT_FALSE(Alarm(eai_CONFIG_WRITE_FAILED)) << spell;
        configRefused = false;
        Pass();
        f.AdvanceMs(3000);
    }
    configRefused = true;
    // The refusal is timed from the pass that first sees it, so this pass has to come before the
    // clock moves.
    Pass();
    f.AdvanceMs(bound - 1);
    Pass();
    EXPECT_FALSE(Alarm(eai_CONFIG_WRITE_FAILED));
    // Here reaching the bound is enough: bound - 1 is quiet and the bound itself raises the alarm,
    // whereas the watchdogs need one millisecond more.
    f.AdvanceMs(1);
    Pass();
    EXPECT_TRUE(Alarm(eai_CONFIG_WRITE_FAILED));
    f.AdvanceMs(20000);
    Pass();
    EXPECT_EQ(f.Alarms.RaiseCount(eai_CONFIG_WRITE_FAILED), 1);
    configRefused = false;
    Pass();
    EXPECT_FALSE(Alarm(eai_CONFIG_WRITE_FAILED));
}

TEST_F(KernelPassTest, CommandsRunAtTheTopOfThePass) {
    std::vector<std::string> order;
    // Both lambdas only note their turn; nothing runs until the pass, so the recorded order is the
    // pass's own.
    kernel->Commands().Post([&] { order.push_back("command"); });
    auto p = kerneltest::Gga(1);
    kernel->OnPacket = [&](int32_t, int32_t) { order.push_back("packet"); };
    gps->Feed(emk_GGA, p);
    Pass();
    EXPECT_EQ(order, (std::vector<std::string>{"command", "packet"}));
}

TEST_F(KernelPassTest, KernelGivesItsManagersAContextThatPostsThroughIt) {
    // Static, so the observer can use it without a capture. It outlives the test, hence the reset
    // on the next line for a repeated run.
    static int calls = 0;
    calls = 0;
    kernel->AddUpdateObserver([](CUpdatePacket* p) -> int { calls += p->Index; return 0; });
    CUpdatePacket msg(7, euc_RUN_LINE);
    // Delivered at once, without a pass. The index of 7 is added up, so a second delivery would
    // show as 14.
    kernel->Context().PostUpdate(msg);
    EXPECT_EQ(calls, 7);
    EXPECT_EQ(f.Updates.Count(), 0) << "the fixture's poster is not the kernel's";
    EXPECT_EQ(kernel->Context().Work, &f.Work);
}

TEST_F(KernelPassTest, RunLineRestartIsACommandRunByThePass) {
    // The recorder has a chain going: two points from three fixes.
    f.Work.SetApplicationOn(true);
    // Fixes one unit apart to the north are given straight to the recorder, without a pass, so the
    // kernel's queue plays no part.
    for (int i = 0; i < 5; ++i) {
        kerneltest::PlaceMachine(f.Work, f.Rig(), 600000.0, 6000000.0 + i, 0.0, 10.0);
        kernel->RunLines().ProcessFix();
    }
    ASSERT_FALSE(kernel->RunLines().IsNewLinePending());
    ASSERT_GT(kernel->RunLines().GetProbeCount(), 0u);

    // A true result only says that the command was taken; the recorder is untouched until the pass
    // runs it.
    ASSERT_TRUE(kernel->RestartRunLineRecording());
    EXPECT_FALSE(kernel->RunLines().IsNewLinePending()) << "nothing before the pass";
    Pass();
    EXPECT_TRUE(kernel->RunLines().IsNewLinePending());
    // The restart drops the last point and the probes too, so the new line takes nothing over from
    // the old chain.
    EXPECT_TRUE(kernel->RunLines().GetLastPoint().IsUnset());
    EXPECT_EQ(kernel->RunLines().GetProbeCount(), 0u);
}

}  // namespace
