// The wheel calibration of pod page 2 with the program's application object
// and a simulated pod on the rig's pseudo-terminal: CAL zeroes the pulse
// total, TEST PULSES follows the pod's wheel pulses, STOP freezes the count,
// the distance gives the factor from the counted pulses, and the pod's next
// message carries it; page 3's minimum PWM reaches a 6120 pod likewise.
#include <gtest/gtest.h>

#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "API/Mistbox/KV_D70Interface.h"
#include "GUI_2/Setup/PodPages.h"
#include "tests/GUI_Setup/SetupFixture.h"
#include "tests/Support/DeviceSimulator.h"

namespace {

using namespace std::chrono_literals;
using setuptest::ChooseNamed;
using setuptest::Press;
using testsupport::DecodePodCommand;
using testsupport::PodCommand;
using testsupport::SimFrame;

std::string Shows(const CUIMenuItem* row) {
    if (row->BoundIntPtr()) return std::to_string(*row->BoundIntPtr());
    return row->GetValue();
}

struct PodRun {
    explicit PodRun(int32_t type) : s(Options(type)) {
        TMainForm& form = s.f.Start();
        s.App = form.App.get();
        pod = std::make_shared<testsupport::PodDevice>();
        testsupport::PodDevice::PodData d;
        d.wheelPulses = 7;
        pod->SetPodData(d);
        sim = std::make_unique<testsupport::DeviceSimulator>(s.f.ControllerPort->MasterFd());
        sim->AddDevice(pod);
        sim->Start();
    }
    ~PodRun() { sim->Stop(); }
    static testsupport::MainFormOptions Options(int32_t type) {
        auto o = setuptest::Rig(type);
        o.RealApp = true;
        return o;
    }
    // Runs the pod link's message cycle until `done` holds (false on time-out).
    bool Pump(const std::function<bool()>& done) {
        return s.f.WaitFor([&] {
            s.f.AdvanceDispatch(100);
            return done();
        });
    }
    // True once a pod message matching `pred` went out after this call.
    bool PodMessage(const std::function<bool(const PodCommand&)>& pred) {
        sim->ClearFrames();
        return Pump([&] {
            return sim->Count([&](const SimFrame& f) {
                PodCommand c;
                return DecodePodCommand(f, c) && pred(c);
            }) > 0;
        });
    }
    setuptest::SetupFixture s;
    std::shared_ptr<testsupport::PodDevice> pod;
    std::unique_ptr<testsupport::DeviceSimulator> sim;
};

TEST(PodWheelCalibration, CountedPulsesGiveTheFactorThePodReceives) {
    PodRun run(ect_AUTO_SPRAY_BOOM_6106);
    auto& s = run.s;
    ASSERT_NE(s.App, nullptr);
    ASSERT_NE(s.f.ControllerPort, nullptr);
    ASSERT_TRUE(run.Pump([&] { return s.f.Work.GetPodWheelPulseTotal() > 20; })) << "the pod answers";

    auto page = CreateSetupPage<TMistbox2Form>(nullptr, s.Env(), s.f.Rig());
    ChooseNamed(*page, 9, "WHEEL");
    Press(*page, 10);
    EXPECT_FALSE(page->CalButton->isHidden());
    page->CalButtonClick();
    EXPECT_FALSE(page->StopButton->isHidden());
    EXPECT_TRUE(page->EnterButton->isHidden());
    EXPECT_LT(s.f.Work.GetPodWheelPulseTotal(), 20) << "zeroed (a packet or two may have come since)";

    // The count follows the pod every 200 ms.
    ASSERT_TRUE(run.Pump([&] { return s.f.Work.GetPodWheelPulseTotal() >= 70; }));
    s.f.Advance(200);
    const int seen = page->TestPulses;
    EXPECT_GE(seen, 70);
    EXPECT_EQ(seen % 7, 0);
    EXPECT_EQ(Shows(page->MenuItem11), std::to_string(seen));

    page->StopButtonClick();
    const int counted = page->TestPulses;
    ASSERT_TRUE(run.Pump([&] { return s.f.Work.GetPodWheelPulseTotal() > counted + 14; }));
    s.f.Advance(600);
    EXPECT_EQ(page->TestPulses, counted) << "STOP froze the count";

    page->EnterButtonClick();  // WHEEL CAL committed
    Press(*page, 12);
    page->TestDistance = 100;
    page->EnterButtonClick();
    const double factor = double(100000 / counted);
    EXPECT_EQ(page->Values.Wheel, factor);
    page->FinishSetupPage();
    EXPECT_EQ(s.f.Rig()->Mistbox6106Params.Wheel.load(), factor);
    EXPECT_TRUE(run.PodMessage([&](const PodCommand& c) { return c.wheel == uint16_t(factor); }));
}

TEST(PodWheelCalibration, MinimumPwmReachesThe6120Pod) {
    PodRun run(ect_AUTO_SPRAY_BOOM_6120);
    auto& s = run.s;
    ASSERT_TRUE(run.PodMessage([](const PodCommand& c) { return c.lastByte == 1; }));
    auto page = CreateSetupPage<TMistbox3Form>(nullptr, s.Env(), s.f.Rig());
    Press(*page, 2);
    for (int i = 0; i < 9; ++i) {
        page->UpButtonPressed();
        page->UpButtonReleased(true);
    }
    page->EnterButtonClick();
    page->FinishSetupPage();
    EXPECT_EQ(s.f.Rig()->Mistbox6106Params.MinimumPwm.load(), 10);
    EXPECT_TRUE(run.PodMessage([](const PodCommand& c) { return c.lastByte == 10; }));
}

}  // namespace
