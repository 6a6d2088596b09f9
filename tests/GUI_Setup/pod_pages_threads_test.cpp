// The pod pages storing again and again while a replay drives the kernel and
// the pod link sends the record to a simulated pod: the link reads the
// shared fields, the kernel's fields are written through the job edit, so
// nothing races; and a calibration's reset of the wheel-pulse total, made
// while the pod's packets arrive, is never undone by the kernel.
#include <gtest/gtest.h>

#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Setup/PodPages.h"
#include "tests/GUI_Setup/SetupFixture.h"
#include "tests/Support/DeviceSimulator.h"

namespace {

using setuptest::ChooseNamed;
using setuptest::Press;
using setuptest::Step;

TEST(PodPagesThreads, PagesStoreWhileTheKernelAndThePodLinkRun) {
    auto o = setuptest::Rig(ect_AUTO_SPRAY_BOOM_6120, 6, 2.0);
    o.RealApp = true;
    o.Args = testsupport::MainFormFixture::ReplayArgs();
    setuptest::SetupFixture s(o);
    TMainForm& form = s.f.Start();
    ASSERT_NE(form.App, nullptr);
    s.App = form.App.get();
    CAgrivueApp& app = *form.App;
    ASSERT_NE(s.f.ControllerPort, nullptr);
    auto pod = std::make_shared<testsupport::PodDevice>();
    testsupport::PodDevice::PodData d;
    d.wheelPulses = 7;
    pod->SetPodData(d);
    testsupport::DeviceSimulator sim(s.f.ControllerPort->MasterFd());
    sim.AddDevice(pod);
    sim.Start();
    ASSERT_TRUE(s.f.WaitFor([&] { return app.GetKernel() && app.GetKernel()->GetProcessedFixes() > 5; }));
    CRigParams* rig = s.f.Rig();

    int lostResets = 0;
    for (int round = 0; round < 5; ++round) {
        const bool up = round % 2 == 0;
        {
            auto one = CreateSetupPage<TMistbox1Form>(nullptr, s.Env(), rig);
            Press(*one, 1);
            Step(*one, up);  // count and widths through the job edit
            one->EnterButtonClick();
            Press(*one, 7);
            Step(*one, up);
            one->EnterButtonClick();
            one->FinishSetupPage();
        }
        {
            auto two = CreateSetupPage<TMistbox2Form>(nullptr, s.Env(), rig);
            ChooseNamed(*two, 1, up ? "FULL LINE" : "SPLIT LINE");
            ChooseNamed(*two, 3, up ? "600 kpa" : "DISABLED");
            ChooseNamed(*two, 9, "WHEEL");
            Press(*two, 10);
            two->CalButtonClick();
            // A pulse total of ten packets or more, then the reset.
            ASSERT_TRUE(s.f.WaitFor([&] {
                s.f.AdvanceDispatch(100);  // the pod link's message cycle
                return s.f.Work.GetPodWheelPulseTotal() >= 70;
            })) << "round " << round << ", total " << s.f.Work.GetPodWheelPulseTotal() << ", frames "
                << sim.Frames().size();
            two->StopButtonClick();
            two->CalButtonClick();
            // Two or three packets may arrive meanwhile; a lost reset would
            // bring back the 70 and more.
            if (s.f.Work.GetPodWheelPulseTotal() >= 70) ++lostResets;
            two->StopButtonClick();
            Step(*two, up);
            two->EnterButtonClick();
            two->FinishSetupPage();
        }
        {
            auto three = CreateSetupPage<TMistbox3Form>(nullptr, s.Env(), rig);
            ChooseNamed(*three, 1, up ? "BYPASS" : "NORMAL");
            Press(*three, 2);
            Step(*three, up);
            three->EnterButtonClick();
            three->FinishSetupPage();
        }
    }
    EXPECT_EQ(lostResets, 0);
    EXPECT_TRUE(app.GetKernel()->IsRunning()) << "the kernel kept going (the replay may have ended)";
    sim.Stop();
}

}  // namespace
