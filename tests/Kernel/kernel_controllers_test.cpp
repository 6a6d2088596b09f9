// The controller links as the kernel drives them, with the program's links
// on pseudo-terminals: replacing links as the rig changes, the switch box
// and pod packets (parsed from the simulators' own encoding), the boom-status
// sentence, variable-rate bins, and the terminal controller's brightness frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Config_Stuff/RigParams.h"
#include "API/GPS_Interface/BoomStatus.h"
#include "API/Geometry/Alarms.h"
#include "API/Interfaces/Interface7300.h"
#include "API/Interfaces/Rate7300Packet.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/BoomSectionManager.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "API/Mistbox/KV_D70_PodDataPacket.h"
#include "API/Mistbox/SwitchBoxPacket.h"
#include "API/VRC/VRCLinkBase.h"
#include "API/VRC/VRCPackets.h"
#include "tests/Kernel/KernelDrive.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/DeviceSimulator.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/WaitUntil.h"
#include "tests/Support/VrcSim.h"

namespace {

using namespace std::chrono_literals;
using kerneltest::KernelHarness;
using testsupport::Bytes;
using testsupport::PodDevice;
namespace simcodec = testsupport::simcodec;

using testsupport::WaitUntil;

// A packet parsed from the simulator's bytes, as the pod link parses it
// (everything after STX and the three header bytes).
template <class P>
std::unique_ptr<P> Parsed(const Bytes& wire) {
    auto p = std::make_unique<P>(1);
    for (size_t i = 4; i < wire.size() && !p->IsFinished(); ++i) p->PutChar(wire[i]);
    EXPECT_TRUE(p->IsComplete()) << p->GetErrorText();
    return p;
}

std::unique_ptr<CSwitchBoxPacket> SwitchBox(const std::vector<uint8_t>& switches, uint8_t master = 2) {
    PodDevice::SwitchBox s;
    s.master = master;
    for (size_t i = 0; i < switches.size(); ++i) s.switches[i] = switches[i];
    return Parsed<CSwitchBoxPacket>(simcodec::Addressed(0x70, 0x80, PodDevice::SwitchBoxPayload(s)));
}

std::unique_ptr<CKV_D70_PodDataPacket> PodData(const PodDevice::PodData& d) {
    return Parsed<CKV_D70_PodDataPacket>(simcodec::Addressed(0x70, 0x72, PodDevice::PodDataPayload(d)));
}

// ---- links as the rig changes -------------------------------------------------------------

TEST(KernelControllers, PodModelChangeKeepsTheLinkOtherTypesReplaceIt) {
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, std::vector<double>(7, 3.0));
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    KernelHarness h(f);
    h.Build();
    CKV_D70Interface* pod = h.kernel->GetPodInterface();
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(h.kernel->GetBoomSectionManager()->GetPodLink(), pod);
    // A new pod starts with master off, its settings and all sections closed.
    EXPECT_FALSE(pod->GetMaster());
    EXPECT_EQ(pod->GetSectionCount(), 7);
    EXPECT_DOUBLE_EQ(pod->GetTargetRate(), f.Rig().Mistbox6106Params.TargetRate);
    for (int s = 1; s <= 7; ++s) EXPECT_FALSE(pod->IsSectionOn(s));
    ASSERT_TRUE(WaitUntil([&] { return pod->IsInitialised() && pod->IsPortOpen(); }));

    // 6106 to 6110: the running pod link stays, and so does the work.
    f.Work.SetApplicationOn(true);
    f.Work.SetSectionMask(0x7f);
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6110;
    h.Pass();
    EXPECT_EQ(h.kernel->GetPodInterface(), pod);
    EXPECT_EQ(f.Work.ApplicationOn, 1);

    // To the 7300: the pod link goes, the 7300 link comes, mask 0, application off.
    std::weak_ptr<CInterfaceBase> oldPod = h.kernel->GetControllerLinkShared();
    f.Rig().ControlType = ect_7300;
    h.Pass();
    EXPECT_EQ(h.kernel->GetPodInterface(), nullptr);
    EXPECT_EQ(h.kernel->GetBoomSectionManager()->GetPodLink(), nullptr);
    EXPECT_TRUE(oldPod.expired()) << "the old link is freed";
    EXPECT_EQ(h.kernel->GetControllerLinkType(), ect_7300);
    EXPECT_NE(dynamic_cast<CInterface7300*>(h.kernel->GetControllerLink()), nullptr);
    EXPECT_EQ(f.Work.GetSectionMask(), 0);
    EXPECT_EQ(f.Work.ApplicationOn, 0);
    EXPECT_EQ(h.links.Made(), (std::vector<int32_t>{ect_AUTO_SPRAY_BOOM_6106, ect_7300}));

    // Boom-status rig: no link of its own; then a rig without a controller.
    f.Rig().ControlType = ect_ROWLINK_NG_6300;
    h.Pass();
    EXPECT_EQ(h.kernel->GetControllerLink(), nullptr);
    f.Rig().ControlType = ect_SCREEN;
    h.Pass();
    EXPECT_EQ(h.kernel->GetControllerLink(), nullptr);
    EXPECT_EQ(h.links.Made().size(), 2u);
}

// The ASCII 6110 talks at 9600 baud, which the pod link takes only when it
// is made: turning the variant on or off makes a new pod link.
TEST(KernelControllers, TheAsciiVariantComingOrGoingMakesANewPodLink) {
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, std::vector<double>(5, 3.0));
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6110;
    KernelHarness h(f);
    h.Build();
    CKV_D70Interface* plain = h.kernel->GetPodInterface();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetBaudRate(), 19200);

    f.Rig().ExternalLightBar.Brightness = kLightBarAsciiMark;
    h.Pass();
    CKV_D70Interface* ascii = h.kernel->GetPodInterface();
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(ascii->GetBaudRate(), 9600);
    EXPECT_EQ(h.links.Made(), (std::vector<int32_t>{ect_AUTO_SPRAY_BOOM_6110, ect_AUTO_SPRAY_BOOM_6110}));
    h.Pass();
    EXPECT_EQ(h.links.Made().size(), 2u) << "an unchanged rig keeps its link";

    // Leaving the variant (to the 6106 with the plain brightness): a new link again.
    f.Rig().ExternalLightBar.Brightness = kLightBarDefaultBrightness;
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    h.Pass();
    ASSERT_NE(h.kernel->GetPodInterface(), nullptr);
    EXPECT_EQ(h.kernel->GetPodInterface()->GetBaudRate(), 19200);
    EXPECT_EQ(h.links.Made().size(), 3u);
    // Brightness 1 on a 6106 is no ASCII pod: the link stays.
    f.Rig().ExternalLightBar.Brightness = kLightBarAsciiMark;
    h.Pass();
    EXPECT_EQ(h.links.Made().size(), 3u);
}

TEST(KernelControllers, ARigChangeThenAnImmediateStopStopsTheLinkAsItWasMade) {
    testsupport::KernelFixture f;
    f.Rig().ControlType = ect_7300;
    KernelHarness h(f);
    h.Build();
    std::shared_ptr<CInterfaceBase> link = h.kernel->GetControllerLinkShared();
    ASSERT_NE(dynamic_cast<CInterface7300*>(link.get()), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return link->IsInitialised(); }));
    // The rig now says VRC8000; no pass has seen it when the kernel goes.
    f.Rig().ControlType = ect_VRC_8000;
    h.kernel.reset();
    EXPECT_TRUE(link->IsTerminated());
    EXPECT_TRUE(link->IsFinished());
    EXPECT_EQ(h.links.Made(), (std::vector<int32_t>{ect_7300}));
}

TEST(KernelControllers, RateCommandsFollowTheLinkRunningNow) {
    testsupport::KernelFixture f;
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    KernelHarness h(f);
    h.Build();
    h.kernel->SetTargetRate(42.5, 0);
    EXPECT_DOUBLE_EQ(h.kernel->GetTargetRate(0), 42.5);
    h.kernel->SetRateMode(2, 0);
    EXPECT_EQ(h.kernel->GetRateMode(0), 2);
    auto pod = h.kernel->GetPodLinkShared();
    ASSERT_NE(pod, nullptr);

    f.Rig().ControlType = ect_VRC_8500;
    h.Pass();
    EXPECT_EQ(h.kernel->GetPodLinkShared(), nullptr);
    EXPECT_TRUE(pod->IsFinished()) << "stopped, still held by this caller";
    h.kernel->SetTargetRate(12.0, 3);
    h.kernel->SetRateMode(2, 3);
    EXPECT_DOUBLE_EQ(h.kernel->GetTargetRate(3), 12.0);
    EXPECT_EQ(h.kernel->GetRateMode(3), 2);
    EXPECT_EQ(h.kernel->GetRateMode(0), 0);

    f.Rig().ControlType = ect_SCREEN;
    h.Pass();
    h.kernel->SetTargetRate(5.0, 0);
    EXPECT_EQ(h.kernel->GetTargetRate(0), 0.0);
    EXPECT_EQ(h.kernel->GetRateMode(0), 0);
}

// ---- another rig of the same type ---------------------------------------------------------

// The links' own records of bin 1: drive type, product calibration, required rate.
template <class Record>
void SetBin1(Record& r, int driveType, double cal, double required) {
    auto& b = *r.GetBin(1);
    b.DriveType = driveType;
    b.DriveEnabled = true;
    b.ProdCal->CalValue = cal;
    b.RequiredRate = required;
}

template <class F>
void WithVrcRecord(CRigParams& rig, F&& f) {
    if (rig.ControlType == ect_VRC_8000) f(rig.VRC8000Params);
    else f(rig.VRC8500Params);
}

double Bin1LiveRate(CRigParams& rig) {
    double rate = 0.0;
    WithVrcRecord(rig, [&](auto& r) { rate = r.GetBin(1)->ActualRate.load(); });
    return rate;
}

// Bin 1 as a run message (either model) carries it.
struct RunBin1 {
    int driveType;
    uint32_t cal;     // x100
    uint16_t target;  // x10
    bool operator==(const RunBin1&) const = default;
};
RunBin1 Bin1Of(const testsupport::VrcFrame& f) {
    const auto& d = f.data;
    return {d.at(0), uint32_t(d.at(12)) << 24 | uint32_t(d.at(13)) << 16 | uint32_t(d.at(14)) << 8 | d.at(15),
            uint16_t(d.at(45) << 8 | d.at(46))};
}

class VrcRigChangeTest : public ::testing::TestWithParam<int32_t> {};

// A contractor's second spreader of the same make: its job's rig takes the
// controller, which is sent that rig's settings, and the live values land in
// that rig's records.
TEST_P(VrcRigChangeTest, AnotherRigOfTheTypeIsSentItsSettingsAndTakesTheLiveValues) {
    using testsupport::VrcFrame;
    using testsupport::VrcSim;
    const int32_t type = GetParam();
    const bool is8000 = type == ect_VRC_8000;
    const int cycle = is8000 ? 480 : 495;
    testsupport::KernelFixture f;
    CRigParams second(2);
    second.Name = "SECOND RIG";
    f.Rig().ControlType = type;
    second.ControlType = type;
    WithVrcRecord(f.Rig(), [](auto& r) { SetBin1(r, 1, 12.5, 500.0); });
    WithVrcRecord(second, [](auto& r) { SetBin1(r, 4, 33.0, 80.0); });
    KernelHarness h(f);
    VrcSim sim(h.controllerPty.MasterFd(), is8000 ? VrcSim::Model::VRC8000 : VrcSim::Model::VRC8500);
    testsupport::vrcsim::Live live;
    live.binRate = {500, 0, 0, 0};
    sim.SetLive(live);
    sim.Start();

    // The first run message of the link running now: after its brightness
    // frame, once it has its port, the clock and its bins' rates.
    auto firstRunMessage = [&](double required) -> RunBin1 {
        auto* link = dynamic_cast<CVRCLinkBase*>(h.kernel->GetControllerLink());
        EXPECT_NE(link, nullptr);
        if (!link) return {};
        EXPECT_TRUE(WaitUntil([&] {
            return link->IsPortOpen() && h.timer.GetOwner() == link && link->GetTargetRate(0) == required;
        }));
        sim.ClearFrames();
        h.timer.Advance(std::chrono::milliseconds(cycle));
        EXPECT_TRUE(sim.WaitForFrames(VrcSim::IsBrightness, 1, 10s));
        h.timer.Advance(20ms);
        EXPECT_TRUE(sim.WaitForFrames(VrcSim::IsRun, 1, 10s));
        for (const VrcFrame& fr : sim.Frames())
            if (VrcSim::IsRun(fr)) return Bin1Of(fr);
        return {};
    };

    h.Build();
    EXPECT_EQ(firstRunMessage(500.0), (RunBin1{1, 1250, 5000}));
    ASSERT_TRUE(WaitUntil([&] { return Bin1LiveRate(f.Rig()) == 50.0; }));
    CRigParams& first = f.Rig();

    // A job of the second rig is loaded.
    live.binRate = {800, 0, 0, 0};
    sim.SetLive(live);
    f.UseRig(second);
    h.Pass();
    EXPECT_EQ(h.links.Made(), (std::vector<int32_t>{type, type}));
    EXPECT_EQ(firstRunMessage(80.0), (RunBin1{4, 3300, 800}));
    EXPECT_TRUE(WaitUntil([&] { return Bin1LiveRate(second) == 80.0; })) << "the live values go to the rig in use";
    EXPECT_EQ(Bin1LiveRate(first), 50.0);
    // Nothing of the first rig's follows the second's settings.
    bool secondSeen = false;
    for (const VrcFrame& fr : sim.Frames()) {
        if (!VrcSim::IsRun(fr)) continue;
        if (Bin1Of(fr).driveType == 4) secondSeen = true;
        else EXPECT_FALSE(secondSeen) << "a run message of the first rig after the second's";
    }
}

INSTANTIATE_TEST_SUITE_P(Kernel, VrcRigChangeTest, ::testing::Values(ect_VRC_8000, ect_VRC_8500),
                         [](const auto& info) { return info.param == ect_VRC_8000 ? "Vrc8000" : "Vrc8500"; });

TEST(KernelControllers, AnotherSprayerPodRigIsSentItsOwnSettings) {
    testsupport::KernelFixture f;
    CRigParams second(2);
    second.Name = "SECOND RIG";
    for (CRigParams* rig : {&f.Rig(), &second}) {
        rig->ControlType = ect_AUTO_SPRAY_BOOM_6106;
        kerneltest::GiveSections(*rig, f.Job, std::vector<double>(5, 3.0));
    }
    f.Rig().Mistbox6106Params.PPL = 100.0;
    f.Rig().Mistbox6106Params.Wheel = 500.0;
    second.Mistbox6106Params.PPL = 250.0;
    second.Mistbox6106Params.Wheel = 800.0;
    KernelHarness h(f);
    testsupport::DeviceSimulator sim(h.controllerPty.MasterFd());
    sim.AddDevice(std::make_shared<PodDevice>());
    sim.Start();
    auto isPodMessage = [](const testsupport::SimFrame& fr) { return fr.IsAddressed(0x72, 0x71) && fr.Command() == 0x60; };
    // The first pod message of the link running now, once it has its port and the clock.
    auto nextPodMessage = [&] {
        testsupport::PodCommand cmd;
        CKV_D70Interface* pod = h.kernel->GetPodInterface();
        EXPECT_NE(pod, nullptr);
        if (!pod) return cmd;
        EXPECT_TRUE(WaitUntil([&] { return pod->IsPortOpen() && h.timer.GetOwner() == pod; }));
        // Two transmit cycles at once: what the link holds now goes out.
        sim.ClearFrames();
        h.timer.Advance(1000ms);
        EXPECT_TRUE(sim.WaitForFrames(isPodMessage, 1, 10s));
        // The last one: a frame the old link sent before it stopped may
        // still reach the simulator after the clear.
        const auto frames = sim.Frames();
        for (auto fr = frames.rbegin(); fr != frames.rend(); ++fr)
            if (isPodMessage(*fr) && testsupport::DecodePodCommand(*fr, cmd)) break;
        return cmd;
    };

    h.Build();
    testsupport::PodCommand cmd = nextPodMessage();
    EXPECT_EQ(cmd.pulsesPerLitre, 1000u);
    EXPECT_EQ(cmd.wheel, 500);

    f.UseRig(second);
    h.Pass();
    cmd = nextPodMessage();
    EXPECT_EQ(cmd.pulsesPerLitre, 2500u);
    EXPECT_EQ(cmd.wheel, 800);
}

// ---- the switch box -------------------------------------------------------------------------

struct ControllerSwitchCase {
    const char* name;
    std::vector<uint8_t> switches;  // 1 off, 2 on, 3 automatic; 0 not fitted
    std::vector<uint8_t> sections;  // expected switch state per section (0 off, 1 on, 2 automatic)
    bool present;
};

class SwitchBoxTest : public ::testing::TestWithParam<ControllerSwitchCase> {};

TEST_P(SwitchBoxTest, SwitchesDriveTheirSections) {
    const ControllerSwitchCase& c = GetParam();
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, std::vector<double>(7, 3.0));
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    KernelHarness h(f);
    h.Build();
    CKV_D70Interface* pod = h.kernel->GetPodInterface();
    ASSERT_NE(pod, nullptr);
    for (int j = 0; j < 8; ++j) pod->SetSwitchState(j, 9);  // marks "not driven"
    auto box = SwitchBox(c.switches);
    h.Queue(emk_SWITCH_BOX, *box);
    std::vector<uint8_t> got;
    for (int j = 0; j < 8; ++j) got.push_back(pod->GetSwitchState(j));
    EXPECT_EQ(got, c.sections);
    EXPECT_EQ(f.Work.GetSwitchBoxPresent(), c.present);
    EXPECT_TRUE(f.Work.GetSwitchBoxMasterOn());
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, SwitchBoxTest,
    ::testing::Values(
        // Sections left over go to the middle switches.
        ControllerSwitchCase{"ThreeOverSeven", {2, 3, 1}, {1, 1, 2, 2, 2, 0, 0, 9}, true},
        ControllerSwitchCase{"TwoOverSeven", {3, 1}, {2, 2, 2, 2, 0, 0, 0, 9}, true},
        ControllerSwitchCase{"EightOverSeven", {2, 1, 2, 1, 2, 1, 2, 3}, {1, 0, 1, 0, 1, 0, 1, 9}, true},
        ControllerSwitchCase{"SwitchOneMissing", {0, 2, 2}, {9, 9, 9, 9, 9, 9, 9, 9}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- pod data -------------------------------------------------------------------------------

struct PodCase {
    const char* name;
    int32_t controlType;
    bool applicationOn;
    uint16_t rateTenths;
    bool rateAlarm;
};

class PodDataTest : public ::testing::TestWithParam<PodCase> {};

TEST_P(PodDataTest, RateAlarmVolumeAndTank) {
    const PodCase& c = GetParam();
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
    CMistbox6106Params& p = f.Rig().Mistbox6106Params;
    p.TargetRate = 10.0;
    p.RateAlarm = 10.0;
    p.PPL = 20.0;
    p.TankMax = 1000.0;
    p.TankLevel = 800.0;
    p.TankUsed = 200.0;
    f.Rig().ControlType = c.controlType;
    KernelHarness h(f);
    h.Build();
    ASSERT_NE(h.kernel->GetPodInterface(), nullptr);
    h.kernel->SetTargetRate(10.0, 0);
    f.Work.SetApplicationOn(c.applicationOn);
    f.Alarms.Raise(eai_MISTBOX_NO_COMMS, 1, 1);

    PodDevice::PodData d;
    d.unitState = 0x04;  // line 1
    d.rate = c.rateTenths;
    d.flowPulses = 400;  // 40 pulses: 2 litres at 20 a litre
    d.wheelPulses = 7;
    auto packet = PodData(d);
    h.Queue(emk_POD_DATA, *packet);

    EXPECT_TRUE(f.Work.GetPodCommsOk());
    EXPECT_FALSE(f.Alarms.IsActive(eai_MISTBOX_NO_COMMS));
    EXPECT_TRUE(f.Work.GetLine1On());
    EXPECT_EQ(f.Alarms.IsActive(eai_MISTBOX_RATE_ALARM), c.rateAlarm);
    EXPECT_EQ(f.Work.GetPodFlowPulses(), 40);
    EXPECT_EQ(f.Work.GetPodWheelPulseTotal(), 7);
    if (c.applicationOn) {
        EXPECT_DOUBLE_EQ(f.Work.GetActualRate(0), c.rateTenths * 0.1);
        EXPECT_DOUBLE_EQ(f.Work.GetAppliedVolume(0), 2.0);
        EXPECT_DOUBLE_EQ(p.TankLevel.load(), 798.0);
        EXPECT_DOUBLE_EQ(p.TankUsed.load(), 202.0);
    } else {
        EXPECT_EQ(f.Work.GetActualRate(0), 0.0);
        EXPECT_EQ(f.Work.GetAppliedVolume(0), 0.0);
        EXPECT_DOUBLE_EQ(p.TankLevel.load(), 800.0) << "nothing taken from the tank";
        EXPECT_DOUBLE_EQ(p.TankUsed.load(), 200.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, PodDataTest,
    ::testing::Values(PodCase{"RatePodAtBandEdge", ect_AUTO_SPRAY_BOOM_6106, true, 90, false},
                      PodCase{"RatePodBelowBand", ect_AUTO_SPRAY_BOOM_6106, true, 89, true},
                      PodCase{"RatePodAboveBand", ect_AUTO_SPRAY_BOOM_6106, true, 111, true},
                      PodCase{"PodWithoutRateBelowBand", ect_AUTO_SPRAY_BOOM_6107, true, 89, false},
                      PodCase{"ApplicationOff", ect_AUTO_SPRAY_BOOM_6106, false, 89, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KernelControllers, PodHoldStopsTheVolumeAndTheTankAlarmFollowsWhatIsLeft) {
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
    CMistbox6106Params& p = f.Rig().Mistbox6106Params;
    p.TankMax = 1000.0;
    p.TankAlarm = 10.0;
    p.TankUsed = 899.0;
    p.TankLevel = 101.0;
    f.Rig().ControlType = ect_AUTO_SPRAY_BOOM_6106;
    KernelHarness h(f);
    h.Build();
    f.Work.SetApplicationOn(true);

    PodDevice::PodData d;
    d.unitState = 0x01;  // on hold
    d.flowPulses = 400;
    auto held = PodData(d);
    h.Queue(emk_POD_DATA, *held);
    EXPECT_TRUE(f.Alarms.IsActive(eai_MISTBOX_ON_HOLD));
    EXPECT_EQ(f.Work.GetAppliedVolume(0), 0.0);
    EXPECT_FALSE(f.Alarms.IsActive(eai_MISTBOX_TANK_LOW)) << "101 l left of 1000 with the alarm at 10 %";

    d.unitState = 0x00;
    auto running = PodData(d);
    h.Queue(emk_POD_DATA, *running);
    EXPECT_FALSE(f.Alarms.IsActive(eai_MISTBOX_ON_HOLD));
    EXPECT_DOUBLE_EQ(p.TankLevel.load(), 99.0);
    EXPECT_TRUE(f.Alarms.IsActive(eai_MISTBOX_TANK_LOW));

    // A refill typed on the screen meanwhile is not lost.
    p.TankLevel = 1000.0;
    p.TankUsed = 0.0;
    h.Queue(emk_POD_DATA, *running);
    EXPECT_DOUBLE_EQ(p.TankLevel.load(), 998.0);
    EXPECT_FALSE(f.Alarms.IsActive(eai_MISTBOX_TANK_LOW));
}

// A bypass section valve keeps the whole boom flowing: only the open
// sections' share of the metered flow is applied. The 6120 reads its valve
// type where its setup page and the pod link keep it (the 6106 record), so
// the same packet counts the same on both pods.
TEST(KernelControllers, TheBypassValveTypeCountsTheSameOnBothRatePods) {
    struct Case {
        uint8_t valve6106, valveXXXX;
        double litres;  // of the packet's 2 l with one of three 4 m sections open
    } cases[] = {{1, 0, 2.0 / 3.0}, {0, 1, 2.0}, {0, 0, 2.0}};
    for (const Case& c : cases) {
        for (int32_t type : {ect_AUTO_SPRAY_BOOM_6106, ect_AUTO_SPRAY_BOOM_6120}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", 6106 record " << int(c.valve6106)
                                            << ", XXXX record " << int(c.valveXXXX));
            testsupport::KernelFixture f;
            kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
            CMistbox6106Params& p = f.Rig().Mistbox6106Params;
            p.PPL = 20.0;
            p.TankLevel = 800.0;
            p.SectionValve = c.valve6106;
            f.Rig().MistboxXXXXParams.SectionValve = c.valveXXXX;
            f.Rig().ControlType = type;
            KernelHarness h(f);
            h.Build();
            ASSERT_NE(h.kernel->GetPodInterface(), nullptr);
            h.kernel->GetPodInterface()->SetActiveWidth(4000);
            f.Work.SetApplicationOn(true);

            PodDevice::PodData d;
            d.flowPulses = 400;  // 2 litres at 20 a litre
            auto packet = PodData(d);
            h.Queue(emk_POD_DATA, *packet);
            EXPECT_NEAR(f.Work.GetAppliedVolume(0), c.litres, 1e-9);
            EXPECT_NEAR(p.TankLevel.load(), 800.0 - c.litres, 1e-9);
        }
    }
}

// ---- boom status, spray controllers, variable-rate bins ------------------------------------

std::unique_ptr<CRL_NG_Packet> BoomStatusSentence(const std::string& text) {
    auto p = std::make_unique<CRL_NG_Packet>(1);
    for (char ch : text) p->PutChar(static_cast<uint8_t>(ch));
    EXPECT_TRUE(p->IsComplete()) << p->GetErrorText();
    return p;
}

TEST(KernelControllers, BoomStatusSetsTheMaskOnlyOnABoomStatusRig) {
    for (int32_t type : {ect_ROWLINK_NG_6300, ect_AUTO_SPRAY_BOOM_6106}) {
        testsupport::KernelFixture f;
        kerneltest::GiveSections(f.Rig(), f.Job, {3.0, 3.0, 3.0, 3.0, 3.0});
        f.Rig().ControlType = type;
        KernelHarness h(f);
        h.Build();
        f.Work.SetSectionMask(0x10);
        f.AdvanceMs(4000);
        auto status = BoomStatusSentence("$MWNG,07,08,0F\r\n");
        h.Queue(emk_RL_NG, *status);
        if (type == ect_ROWLINK_NG_6300) {
            EXPECT_EQ(f.Work.GetSectionMask(), 0x07);
            EXPECT_TRUE(f.Work.GetRowlinkMasterOn());
        } else {
            EXPECT_EQ(f.Work.GetSectionMask(), 0x10);
            EXPECT_FALSE(f.Work.GetRowlinkMasterOn());
        }
        if (type == ect_ROWLINK_NG_6300) {
            f.AdvanceMs(4000);  // 8 s since the start, 4 s since the sentence
            h.Pass();
            EXPECT_FALSE(f.Alarms.IsActive(eai_NG_NO_COMMS)) << "the sentence fed its watchdog";
            f.AdvanceMs(1001);
            h.Pass();
            EXPECT_TRUE(f.Alarms.IsActive(eai_NG_NO_COMMS));
        }
    }
}

// The boom module falls silent while the receiver goes on at 10 Hz: from
// the first pass past 5 s its alarm stands on every pass (it used to live
// one pass every 5 s), the sections and application are off and its last
// master report is forgotten, so the screen's master cannot switch
// application back on; its next sentence clears the alarm and is taken.
TEST(KernelControllers, ASilentBoomModuleKeepsItsAlarmUpUntilItTalksAgain) {
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, {3.0, 3.0, 3.0, 3.0, 3.0});
    f.Rig().ControlType = ect_ROWLINK_NG_6300;
    KernelHarness h(f);
    h.Build();
    f.Work.SetApplicationOn(true);
    double y = 0.0;
    auto fix = [&] {
        f.AdvanceMs(100);
        y += 0.28;
        h.Fix(400000.0, 6000000.0 + y, 0.0, 10.0);
    };
    for (int i = 0; i < 20; ++i) {
        fix();
        auto status = BoomStatusSentence("$MWNG,07,08,0F\r\n");
        h.Queue(emk_RL_NG, *status);
        ASSERT_FALSE(f.Alarms.IsActive(eai_NG_NO_COMMS));
    }
    ASSERT_TRUE(f.Work.GetRowlinkMasterOn());

    // 12 s of fixes without a boom-status sentence: three passes a fix.
    const int64_t silentFrom = f.Clock.NowMs();
    int passesRaised = 0;
    for (int i = 0; i < 120; ++i) {
        fix();
        h.Pass();
        const int64_t silentMs = f.Clock.NowMs() - silentFrom;
        SCOPED_TRACE(testing::Message() << silentMs << " ms silent");
        if (silentMs <= CKernel::kRowlinkTimeoutMs) {
            ASSERT_FALSE(f.Alarms.IsActive(eai_NG_NO_COMMS));
            continue;
        }
        ASSERT_TRUE(f.Alarms.IsActive(eai_NG_NO_COMMS));
        ++passesRaised;
        EXPECT_EQ(f.Work.GetSectionMask(), 0);
        EXPECT_EQ(f.Work.ApplicationOn, 0);
        EXPECT_FALSE(f.Work.GetRowlinkMasterOn()) << "a silent module's master is not known";
    }
    EXPECT_EQ(f.Alarms.RaiseCount(eai_NG_NO_COMMS), 1) << "one raise for the whole silence";
    ASSERT_GT(passesRaised, 60);

    auto status = BoomStatusSentence("$MWNG,07,08,0F\r\n");
    h.Queue(emk_RL_NG, *status);
    EXPECT_FALSE(f.Alarms.IsActive(eai_NG_NO_COMMS));
    EXPECT_EQ(f.Work.GetSectionMask(), 0x07);
    EXPECT_TRUE(f.Work.GetRowlinkMasterOn());
    fix();
    h.Pass();
    EXPECT_FALSE(f.Alarms.IsActive(eai_NG_NO_COMMS));

    // Another rig type takes no stale alarm along.
    for (int i = 0; i < 60; ++i) fix();
    ASSERT_TRUE(f.Alarms.IsActive(eai_NG_NO_COMMS));
    f.Rig().ControlType = ect_SCREEN;
    h.Pass();
    EXPECT_FALSE(f.Alarms.IsActive(eai_NG_NO_COMMS));
}

TEST(KernelControllers, VariableRateLiveDataUpdatesTheJobsBins) {
    testsupport::KernelFixture f;
    f.Rig().ControlType = ect_VRC_8000;
    auto* bin = new CBinData(1);
    bin->JobId = 1;
    bin->BinNum = 2;
    ASSERT_TRUE(f.Job.BinRecords.TryInsert(1, 0, bin));
    ASSERT_TRUE(f.JobStore.Save(bin));
    KernelHarness h(f);
    h.Build();
    f.Rig().VRC8000Params.GetBin(2)->BinWeight = 1234.5;
    f.Rig().VRC8000Params.GetBin(2)->BinArea = 6.5;
    f.Rig().VRC8000Params.LoadArea = 3.25;
    f.Rig().VRC8000Params.GetBin(1)->ActualRate = 118.4;
    f.Rig().VRC8000Params.GetBin(3)->ActualRate = 60.5;
    f.Alarms.Raise(eai_VRC_NO_COMMS, 1, 1);

    CVRCLiveDataPacket live(1);
    h.Queue(emk_VRC8000_LIVE, live);
    EXPECT_TRUE(f.Work.GetVrcCommsOk());
    EXPECT_FALSE(f.Alarms.IsActive(eai_VRC_NO_COMMS));
    EXPECT_DOUBLE_EQ(bin->Weight, 1234.5);
    EXPECT_DOUBLE_EQ(bin->Area, 6.5);
    EXPECT_DOUBLE_EQ(bin->LoadArea, 3.25);
    // The applied rates, which the coverage records.
    EXPECT_DOUBLE_EQ(f.Work.GetActualRate(0), 118.4);
    EXPECT_DOUBLE_EQ(f.Work.GetActualRate(1), 0.0);
    EXPECT_DOUBLE_EQ(f.Work.GetActualRate(2), 60.5);
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT CAST(Weight * 10 AS INTEGER) FROM BinData2 WHERE BinNum = 2"), 12345);
}

// A seeder on either variable-rate controller, played on the controller's
// port, with bin 1 idle and bins 2 and 3 applying: every coverage record
// keeps each bin's own rate and what was applied for it since the record
// before, and once the controller stops the job's bin records hold the
// rig's totals, the last packet's amounts included.
TEST(KernelControllers, AVariableRateJobRecordsEachBinAndEndsWithTheRigsTotals) {
    struct Case {
        int32_t type;
        testsupport::VrcSim::Model model;
    } cases[] = {{ect_VRC_8000, testsupport::VrcSim::Model::VRC8000},
                 {ect_VRC_8500, testsupport::VrcSim::Model::VRC8500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        testsupport::KernelFixture f;
        kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
        f.Rig().ControlType = c.type;
        std::vector<CBinData*> jobBins;
        for (int n = 1; n <= 4; ++n) {
            auto* bin = new CBinData(static_cast<uint32_t>(n));
            bin->JobId = 1;
            bin->BinNum = n;
            ASSERT_TRUE(f.Job.BinRecords.TryInsert(static_cast<uint32_t>(n), 0, bin));
            ASSERT_TRUE(f.JobStore.Save(bin));
            jobBins.push_back(bin);
        }
        struct BinView {
            std::atomic<double>& BinWeight;
            std::atomic<double>& BinArea;
            std::atomic<double>& ActualRate;
        };
        auto view = [](auto* b) { return BinView{b->BinWeight, b->BinArea, b->ActualRate}; };
        auto rigBin = [&](int n) {
            return c.type == ect_VRC_8000 ? view(f.Rig().VRC8000Params.GetBin(n)) : view(f.Rig().VRC8500Params.GetBin(n));
        };
        KernelHarness h(f);
        testsupport::VrcSim sim(h.controllerPty.MasterFd(), c.model);
        testsupport::vrcsim::Live live;
        live.binRate = {0, 800, 455, 0};
        live.status = {0, 3, 3, 0};
        live.weight = {0, 40, 25, 0};
        live.area = 10;
        sim.SetLive(live);
        sim.Start();
        h.Build();
        f.Work.SetApplicationOn(true);
        // One controller exchange: ticks until the controller has answered
        // one more run message and the link has counted the answer.
        int answered = 0;
        auto exchange = [&] {
            const size_t before = sim.Count(testsupport::VrcSim::IsRun);
            ASSERT_TRUE(WaitUntil([&] {
                h.timer.Advance(std::chrono::milliseconds(20));
                return sim.Count(testsupport::VrcSim::IsRun) > before;
            }));
            ++answered;
            ASSERT_TRUE(WaitUntil([&] { return rigBin(2).BinWeight.load() >= 40.0 * answered; }));
            h.Pass();
        };
        exchange();
        ASSERT_TRUE(WaitUntil([&] {
            h.Pass();
            return f.Work.GetActualRate(1) > 0.0;
        }));
        const double step = 10.0 / 3.6 / 5.0;
        for (int i = 0; i < 60; ++i) {
            exchange();
            f.AdvanceMs(200);
            h.Fix(500000.0 + i * step * std::sqrt(0.5), 6000000.0 + i * step * std::sqrt(0.5), 45.0, 10.0);
        }
        sim.AnswerRun(false);
        for (int n = 2; n <= 3; ++n) {
            ASSERT_TRUE(WaitUntil([&] {
                h.Pass();
                return jobBins[n - 1]->Weight == rigBin(n).BinWeight.load();
            })) << "bin " << n << ": the job holds " << jobBins[n - 1]->Weight << ", the rig "
                << rigBin(n).BinWeight.load();
            EXPECT_EQ(jobBins[n - 1]->Area, rigBin(n).BinArea.load());
        }
        EXPECT_EQ(jobBins[0]->Weight, 0.0);

        int steps = 0;
        double applied[4] = {};
        for (auto* node = f.Job.CoverageRecords.GetFirst(); node; node = f.Job.CoverageRecords.GetNext(node)) {
            const CCoverageData& r = *node->data;
            applied[0] += r.Bin1VolUsed;
            applied[1] += r.GetBinVolUsed(2);
            applied[2] += r.GetBinVolUsed(3);
            applied[3] += r.GetBinVolUsed(4);
            if (r.SectionsStatus == 0) continue;  // a run's start marker
            ++steps;
            EXPECT_EQ(r.Bin1Rate, 0.0f);
            EXPECT_EQ(r.GetBinRate(2), static_cast<float>(rigBin(2).ActualRate.load()));
            EXPECT_EQ(r.GetBinRate(3), static_cast<float>(rigBin(3).ActualRate.load()));
            EXPECT_EQ(r.GetBinRate(4), 0.0f);
        }
        EXPECT_GT(steps, 20);
        EXPECT_GT(rigBin(2).ActualRate.load(), 0.0);
        // What the records hold and what waits for the next one is all that
        // was counted, bin by bin.
        for (int n = 1; n <= 4; ++n)
            EXPECT_NEAR(applied[n - 1] + f.Work.GetAppliedVolume(n - 1), rigBin(n).BinWeight.load(), 1e-3)
                << "bin " << n;
        EXPECT_GT(applied[1], 0.0);
        sim.Stop();
    }
}

TEST(KernelControllers, SprayControllerFramesSetSectionsHoldAndApplication) {
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, {3.0, 3.0, 3.0});
    f.Rig().ControlType = ect_7300;
    KernelHarness h(f);
    h.Build();
    CRate7300Packet rate(1);
    rate.Status = 0x85;  // sections 1 and 3, second line
    rate.Rate = 95.5;
    rate.Flow = 12.0;
    h.Queue(emk_RATE7300, rate);
    EXPECT_EQ(f.Work.GetSectionMask(), 0x05);
    EXPECT_EQ(f.Work.ApplicationOn, 1);
    EXPECT_FALSE(f.Work.GetPodOnHold());
    EXPECT_TRUE(f.Work.GetLine2On());
    EXPECT_DOUBLE_EQ(f.Work.GetActualRate(0), 95.5);

    rate.Status = 0x00;  // every section off: on hold
    h.Queue(emk_RATE7300, rate);
    EXPECT_EQ(f.Work.ApplicationOn, 0);
    EXPECT_TRUE(f.Alarms.IsActive(eai_MISTBOX_ON_HOLD));
}

// ---- a silent rate controller ---------------------------------------------------------------

struct SSilentControllerCase {
    const char* name;
    int32_t type;
    uint8_t alarm;  // its no-comms alarm
    // One answer of the controller, applying, as its link hands it over.
    std::function<void(KernelHarness&, testsupport::KernelFixture&, int seq)> answer;
};

class SilentControllerTest : public ::testing::TestWithParam<SSilentControllerCase> {};

// A controller that stops answering: from its no-comms alarm on, its last
// live rates are not known to be applied, so nothing is recorded as
// covered until it answers again, whatever its type.
TEST_P(SilentControllerTest, AppliesNothingUntilItAnswers) {
    const SSilentControllerCase& c = GetParam();
    testsupport::KernelFixture f;
    kerneltest::GiveSections(f.Rig(), f.Job, {4.0, 4.0, 4.0});
    f.Rig().ControlType = c.type;
    KernelHarness h(f);
    h.Build();
    f.Work.SetApplicationOn(true);
    int fix = 0;
    // 9 km/h, a fix every 200 ms, north-east; an answering controller
    // answers before each.
    auto drive = [&](bool answering) {
        f.AdvanceMs(200);
        if (answering) c.answer(h, f, fix);
        const double d = fix * 0.5 * std::sqrt(0.5);
        h.Fix(500000.0 + d, 6000000.0 + d, 45.0, 9.0);
        ++fix;
    };
    auto records = [&] { return f.Job.CoverageRecords.GetCount(); };
    for (int i = 0; i < 10; ++i) drive(true);
    ASSERT_GT(records(), 0);
    const double live = f.Work.GetActualRate(0);
    ASSERT_GE(live, 0.5);

    // 20 s of silence: the alarm comes after 5 s and stays.
    int atAlarm = -1;
    for (int i = 0; i < 100; ++i) {
        drive(false);
        if (atAlarm < 0 && f.Alarms.IsActive(c.alarm)) atAlarm = records();
    }
    ASSERT_GE(atAlarm, 0) << "the controller's silence was noticed";
    EXPECT_TRUE(f.Alarms.IsActive(c.alarm));
    EXPECT_EQ(records(), atAlarm) << "no coverage after the alarm";
    EXPECT_DOUBLE_EQ(f.Work.GetActualRate(0), 0.0);

    for (int i = 0; i < 10; ++i) drive(true);
    EXPECT_FALSE(f.Alarms.IsActive(c.alarm));
    EXPECT_GT(records(), atAlarm) << "recording resumes when it answers";
    EXPECT_DOUBLE_EQ(f.Work.GetActualRate(0), live);
}

void AnswerPod(KernelHarness& h, testsupport::KernelFixture&, int) {
    PodDevice::PodData d;
    d.unitState = 0x04;  // line 1 on, not on hold
    h.Queue(emk_POD_DATA, *PodData(d));
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, SilentControllerTest,
    ::testing::Values(
        SSilentControllerCase{"RatePod", ect_AUTO_SPRAY_BOOM_6106, eai_MISTBOX_NO_COMMS, AnswerPod},
        SSilentControllerCase{"Pod", ect_AUTO_SPRAY_BOOM_6107, eai_MISTBOX_NO_COMMS, AnswerPod},
        SSilentControllerCase{"SprayController7300", ect_7300, eai_MISTBOX_NO_COMMS,
                              [](KernelHarness& h, testsupport::KernelFixture&, int seq) {
                                  CRate7300Packet rate(seq);
                                  rate.Status = 0x07;  // sections 1 to 3
                                  rate.Rate = 95.5;
                                  h.Queue(emk_RATE7300, rate);
                              }},
        // Bin 1 at 100, stored as the link stores it, then its packet.
        SSilentControllerCase{"VariableRate8000", ect_VRC_8000, eai_VRC_NO_COMMS,
                              [](KernelHarness& h, testsupport::KernelFixture& f, int seq) {
                                  f.Rig().VRC8000Params.GetBin(1)->ActualRate = 100.0;
                                  CVRCLiveDataPacket live(seq);
                                  h.Queue(emk_VRC8000_LIVE, live);
                              }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the terminal controller's brightness -------------------------------------------------

struct BrightnessCase {
    const char* name;
    int32_t controlType;
    bool terminalPresent;
    int32_t brightness;
    Bytes expected;  // on COM1; empty: nothing
};

class BrightnessTest : public ::testing::TestWithParam<BrightnessCase> {};

TEST_P(BrightnessTest, FrameOnComOneOnlyWithoutAControllerAndWithTheTerminal) {
    const BrightnessCase& c = GetParam();
    testsupport::KernelFixture f;
    f.Rig().ControlType = c.controlType;
    f.Globals.ScreenBrightness = c.brightness;
    KernelHarness h(f);
    h.Build();
    f.Work.SetRQ9000Present(c.terminalPresent);
    f.Work.SetBrightnessUpdatePending(true);
    h.Pass();
    EXPECT_FALSE(f.Work.GetBrightnessUpdatePending());
    const std::string got = h.terminalPty.ReadAll(100ms, 2s);
    EXPECT_EQ(Bytes(got.begin(), got.end()), c.expected) << simcodec::Hex(Bytes(got.begin(), got.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, BrightnessTest,
    ::testing::Values(
        BrightnessCase{"LevelFive", ect_SCREEN, true, 5, {0x02, 0x44, 0x0F, 0x15, 0x00, 0x00, 0x00, 0x97, 0x03}},
        // Level bits 0: the level byte 0x10 goes out stuffed and is summed once.
        BrightnessCase{"LevelBitsZero", ect_SCREEN, true, 16,
                       {0x02, 0x44, 0x0F, 0x10, 0x10, 0x00, 0x00, 0x00, 0x9C, 0x03}},
        BrightnessCase{"NoTerminal", ect_SCREEN, false, 5, {}},
        BrightnessCase{"SprayControllerRig", ect_73V1, true, 5, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
