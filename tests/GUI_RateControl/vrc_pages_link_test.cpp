// Pages against a simulated controller on a pseudo-terminal, with the
// program's application object and link: page 2's TEST PULSES follows the
// controller's wheel pulses and the stored wheel factor and machine width go
// out with the next run message; page 5's alarm points go out the same way;
// the link raises the liquid alarms by page 6's points.
#include <gtest/gtest.h>

#include <algorithm>

#include "API/Geometry/Alarms.h"
#include "API/Kernel/AgrivueApp.h"
#include "GUI_2/RateControl/VRCPodSetup5.h"
#include "GUI_2/RateControl/VRCPodSetup6.h"
#include "GUI_2/RateControl/VRCSetupPages.h"
#include "tests/GUI_Setup/SetupFixture.h"
#include "tests/Support/VrcSim.h"

namespace {

using namespace std::chrono_literals;
using setuptest::Press;
using testsupport::VrcSim;

// Whether `data` holds the two 16-bit words, high byte first, side by side.
bool Carries(const testsupport::Bytes& data, uint16_t first, uint16_t second) {
    const uint8_t want[] = {uint8_t(first >> 8), uint8_t(first), uint8_t(second >> 8), uint8_t(second)};
    return std::search(data.begin(), data.end(), std::begin(want), std::end(want)) != data.end();
}

// Whether the last run message in `frames` holds the four 16-bit words side by side.
bool LastRunCarries(const std::vector<testsupport::VrcFrame>& frames, const std::array<uint16_t, 4>& words) {
    const auto run = std::find_if(frames.rbegin(), frames.rend(), VrcSim::IsRun);
    if (run == frames.rend()) return false;
    testsupport::Bytes want;
    for (uint16_t w : words) {
        want.push_back(uint8_t(w >> 8));
        want.push_back(uint8_t(w));
    }
    return std::search(run->data.begin(), run->data.end(), want.begin(), want.end()) != run->data.end();
}

// The program started on `s`, its controller port played by a simulator of
// `model` sending `live`; null when the program has no application object
// or port.
std::unique_ptr<VrcSim> StartController(setuptest::SetupFixture& s, VrcSim::Model model,
                                        const testsupport::vrcsim::Live& live) {
    TMainForm& form = s.f.Start();
    if (!form.App || !s.f.ControllerPort) return nullptr;
    s.App = form.App.get();
    auto sim = std::make_unique<VrcSim>(s.f.ControllerPort->MasterFd(), model);
    sim->SetLive(live);
    sim->Start();
    return sim;
}

TEST(VrcPage2Link, WheelCalibrationCountsTheControllersPulses) {
    auto o = setuptest::Rig(ect_VRC_8000, 1, 6.0);
    o.RealApp = true;
    setuptest::SetupFixture s(o);
    CRigParams* rig = s.f.Rig();
    rig->VRC8000Params.SpeedSensing = 1;
    testsupport::vrcsim::Live live;
    live.wheel = 25;
    auto sim = StartController(s, VrcSim::Model::VRC8000, live);
    ASSERT_NE(sim, nullptr);
    // The link transmits on the dispatch clock's ticks.
    auto sends = [&](size_t runs) {
        return s.f.WaitFor([&] {
            s.f.AdvanceDispatch(100);
            return sim->Count(VrcSim::IsRun) >= runs;
        });
    };
    ASSERT_TRUE(sends(1));

    // Page 1 left at once: the bar's 6 m become the machine width.
    CreateSetupPage<TVRCPodSetup1Form>(nullptr, s.Env(), rig)->FinishSetupPage();
    EXPECT_EQ(rig->VRC8000Params.tMachineWidth, 600);

    auto page = CreateSetupPage<TVRCPodSetup2Form>(nullptr, s.Env(), rig);
    Press(*page, 10);
    page->CalButtonClick();
    ASSERT_TRUE(s.f.WaitFor([&] {
        s.f.AdvanceDispatch(100);
        return s.f.Work.GetVrcWheelPulseTotal() >= 100;
    }));
    // The controller stops answering: the count settles.
    sim->AnswerRun(false);
    int settled = -1;
    ASSERT_TRUE(s.f.WaitFor([&] {
        const int now = s.f.Work.GetVrcWheelPulseTotal();
        const bool same = now == settled;
        settled = now;
        s.f.WaitFor([] { return false; }, 300ms);
        return same;
    }));
    s.f.Advance(500);
    EXPECT_EQ(page->TestPulses, settled);
    EXPECT_EQ(page->MenuItem11->ValueText(), std::to_string(settled));
    page->StopButtonClick();
    page->EnterButtonClick();
    Press(*page, 12);
    page->TestDistance = 100.0;
    page->EnterButtonClick();
    const uint16_t factor = uint16_t(100000 / settled);
    page->StoreToRig();
    EXPECT_EQ(rig->VRC8000Params.tWheelFactor, factor);

    sim->AnswerRun(true);
    sim->ClearFrames();
    ASSERT_TRUE(sends(2));
    const auto frames = sim->Frames();
    const auto run = std::find_if(frames.rbegin(), frames.rend(), VrcSim::IsRun);
    ASSERT_NE(run, frames.rend());
    EXPECT_TRUE(Carries(run->data, factor, 600)) << "the wheel factor, then the width in cm";
    page->FinishSetupPage();
}

TEST(VrcPages5And6Link, RatioPointsGoOutAndLiquidAlarmsFollowThePoints) {
    auto o = setuptest::Rig(ect_VRC_8500, 1, 6.0);
    o.RealApp = true;
    setuptest::SetupFixture s(o);
    CRigParams* rig = s.f.Rig();
    CVRC8500Params& r = rig->VRC8500Params;
    for (int n = 1; n <= 4; ++n) {
        r.GetBin(n)->RatioEnabled = true;
        r.GetBin(n)->RatioConfig = 100 * n;
    }
    r.GetBin(1)->LiquidPressureEnabled = true;
    r.GetBin(1)->LiquidPressureLowAlarm = 50.0;
    r.GetBin(1)->LiquidPressureHighAlarm = 500.0;
    testsupport::vrcsim::Live live;
    live.analog[0] = 846;  // liquid 1 at 100 kPa
    auto sim = StartController(s, VrcSim::Model::VRC8500, live);
    ASSERT_NE(sim, nullptr);
    auto until = [&](const std::function<bool()>& done) {
        return s.f.WaitFor([&] {
            s.f.AdvanceDispatch(100);
            return done();
        });
    };
    ASSERT_TRUE(until([&] { return r.LiquidPressure[0].load() > 99.0; }));
    EXPECT_FALSE(s.f.Alarms.IsActive(eai_VRC_LIQUID1_LOW));

    // Page 6: the low point raised above the live pressure.
    auto page6 = CreateSetupPage<TVRCPodSetup6Form>(nullptr, s.Env(), rig);
    EXPECT_EQ(page6->MenuItem1->GetCaption(), "LIQUID 1 -- 100.00");
    Press(*page6, 5);
    page6->LowDisplay[0] = 150.0;
    page6->EnterButtonClick();
    page6->FinishSetupPage();
    EXPECT_TRUE(until([&] { return s.f.Alarms.IsActive(eai_VRC_LIQUID1_LOW); })) << "VRC Liquid1 Low";

    // Page 5 opened and left: ratios 100-400 give tolerance 10 and the
    // points 132, 252, 372, 492, sent with the next run message.
    CreateSetupPage<TVRCPodSetup5Form>(nullptr, s.Env(), rig)->FinishSetupPage();
    sim->ClearFrames();
    EXPECT_TRUE(until([&] { return LastRunCarries(sim->Frames(), {132, 252, 372, 492}); }));
}

}  // namespace
