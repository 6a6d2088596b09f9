// The tank page's flow calibration against the real pod link on a
// pseudo-terminal with the pod simulator: CAL puts the pod in manual with
// the master, the test section and line 1 on (in the next periodic
// message) and sends the calibration start at once; the counted pulses
// follow the simulated flow; STOP sends the stop and takes the last count.
// The kernel's boom update leaves the calibration's section alone.
// And what the pod is sent for a job loaded onto the rig: the job's tank,
// not what the pod record held.
#include <gtest/gtest.h>

#include <memory>

#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "GUI_2/MainForm/MainForm.h"
#include "tests/Mistbox/PodLinkFixture.h"
#include "tests/Support/DeviceSimulator.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

using namespace std::chrono_literals;
using testsupport::SimFrame;

bool IsValveCommand(const SimFrame& f, uint8_t command) {
    return podtest::IsValve(f) && f.payload.size() >= 3 && f.payload[2] == command;
}

// The link's periodic message made due; the first one the pod got since
// its frames were last cleared.
bool FirstPodMessage(testsupport::MainFormFixture& f, testsupport::DeviceSimulator& sim, testsupport::PodCommand& out) {
    f.AdvanceDispatch(340);
    f.AdvanceDispatch(140);
    if (!sim.WaitForFrames(podtest::IsPodMessage, 1, 5s)) return false;
    for (const SimFrame& fr : sim.Frames())
        if (testsupport::DecodePodCommand(fr, out)) return true;
    return false;
}

// A 5-section pod rig on the run screen with the pod simulator answering
// 20 flow pulses a message, and the tank page open on it.
class CalibrationRig {
public:
    CalibrationRig() : f(Options()) {
        f.Rig()->Mistbox6106Params.Sections = 5;
        form = &f.Start();
    }
    // The simulator on the controller port and the page; false when the pod
    // link did not come up.
    bool Open() {
        if (!f.ControllerPort) return false;
        sim = std::make_unique<testsupport::DeviceSimulator>(f.ControllerPort->MasterFd());
        auto pod = std::make_shared<testsupport::PodDevice>();
        testsupport::PodDevice::PodData data;
        data.flowPulses = 200;  // tenths: 20 pulses a packet
        pod->SetPodData(data);
        sim->AddDevice(pod);
        sim->Start();
        if (!f.WaitFor([&] { return form->App->HasPodInterface(); })) return false;
        pages::SPageEnv env;
        env.Config = f.Config.get();
        env.Work = &f.Work;
        env.Job = &f.Job;
        env.Store = &f.JobStore;
        env.App = form->App.get();
        page = CreateSetupPage<TTankSetupForm>(nullptr, env, 1);
        return true;
    }
    // FLOW CAL, then CAL on test section `section`; true once the start went out.
    bool Cal(int section) {
        TTankSetupForm::TestSection = section;
        page->MenuItem5Click();
        page->EnterButtonClick();
        page->CalButtonClick();
        // The start goes out at once, before any periodic message.
        return sim->WaitForFrames([](const SimFrame& fr) { return IsValveCommand(fr, 3); }, 1, 5s);
    }
    ~CalibrationRig() {
        if (page) {
            page->ExitButtonClick();
            page->FinishSetupPage();
        }
        if (sim) sim->Stop();
    }

    testsupport::MainFormFixture f;
    TMainForm* form = nullptr;
    std::unique_ptr<testsupport::DeviceSimulator> sim;
    std::unique_ptr<TTankSetupForm> page;

private:
    static testsupport::MainFormOptions Options() {
        testsupport::MainFormOptions o;
        o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
        o.Sections = 5;
        return o;
    }
};

TEST(TankFlowCalibration, CalAndStopDriveThePodAndThePulsesAreCounted) {
    CalibrationRig rig;
    ASSERT_TRUE(rig.Open());
    testsupport::MainFormFixture& f = rig.f;
    testsupport::DeviceSimulator& sim = *rig.sim;
    TTankSetupForm* page = rig.page.get();
    ASSERT_TRUE(rig.Cal(3));

    sim.ClearFrames();
    testsupport::PodCommand sent;
    ASSERT_TRUE(FirstPodMessage(f, sim, sent));
    EXPECT_TRUE(sent.flags & 0x01) << "master";
    EXPECT_TRUE(sent.flags & 0x02) << "manual";
    EXPECT_TRUE(sent.flags & 0x08) << "manual sections";
    EXPECT_TRUE(sent.flags & 0x10) << "line 1";
    EXPECT_FALSE(sent.flags & 0x20) << "line 2";
    EXPECT_EQ(sent.mask1, 1u << 2) << "section 3 only";
    EXPECT_EQ(sent.mask2, 0u);

    // The pod answers each message with 20 flow pulses (in tenths); the page reads the
    // total every 500 ms.
    for (int round = 0; round < 3; ++round) {
        f.AdvanceDispatch(340);
        f.AdvanceDispatch(140);
    }
    ASSERT_TRUE(f.WaitFor([&] { return f.Work.GetPodFlowPulseTotal() >= 80; }));
    f.Advance(500);
    EXPECT_EQ(page->CountedPulses, f.Work.GetPodFlowPulseTotal());
    EXPECT_GE(page->CountedPulses, 80);

    sim.ClearFrames();
    f.AdvanceDispatch(340);
    f.AdvanceDispatch(140);
    ASSERT_TRUE(f.WaitFor([&] { return f.Work.GetPodFlowPulseTotal() >= 100; }));
    page->StopButtonClick();
    EXPECT_TRUE(sim.WaitForFrames([](const SimFrame& fr) { return IsValveCommand(fr, 4); }, 1, 5s));
    EXPECT_EQ(page->CountedPulses, f.Work.GetPodFlowPulseTotal());
    EXPECT_FALSE(rig.form->App->IsPodMasterOn());
    EXPECT_FALSE(rig.form->App->IsPodManual());
    EXPECT_FALSE(page->CalButton->isHidden());

    // Stopped: sections are the kernel's again.
    sim.ClearFrames();
    ASSERT_TRUE(FirstPodMessage(f, sim, sent));
    EXPECT_FALSE(sent.flags & 0x08) << "manual sections";
}

// The kernel updates the boom on every pass without a packet (200 ms),
// which falls into every cycle of the pod's messages. During a calibration
// that update must leave the pod's sections alone: closing them all
// (application off) or opening every section of the boom (on) would have
// the pod count another width than the jug catches.
TEST(TankFlowCalibration, TheKernelsIdlePassesLeaveTheTestSectionAlone) {
    for (const bool applicationOn : {false, true}) {
        SCOPED_TRACE(applicationOn ? "application on" : "application off");
        CalibrationRig rig;
        ASSERT_TRUE(rig.Open());
        rig.f.Work.SetApplicationOn(applicationOn);
        ASSERT_TRUE(rig.Cal(3));
        const CKernel* kernel = rig.form->App->GetKernel();
        const uint64_t passes = kernel->GetPassCount();
        // No receiver and no pod message due: the passes are idle ones.
        ASSERT_TRUE(rig.f.WaitFor([&] { return kernel->GetPassCount() >= passes + 4; }));
        rig.sim->ClearFrames();
        testsupport::PodCommand sent;
        ASSERT_TRUE(FirstPodMessage(rig.f, *rig.sim, sent));
        EXPECT_EQ(sent.mask1, 1u << 2) << "section 3 only";
        EXPECT_EQ(sent.mask2, 0u);
        EXPECT_TRUE(sent.flags & 0x10) << "line 1";
    }
}

// A job whose tank holds 30 L/ha, loaded on a 6106 rig whose pod record
// holds 50 (a new rig's): the rate panel and the first pod message say 30.
TEST(TankToPod, ALoadedJobsTankRateIsInThePodsFirstMessage) {
    testsupport::MainFormOptions o;
    o.ControlType = ect_AUTO_SPRAY_BOOM_6106;
    o.Sections = 5;
    testsupport::MainFormFixture f(o);
    ASSERT_DOUBLE_EQ(f.Rig()->Mistbox6106Params.TargetRate.load(), 50.0);
    auto tank = std::make_unique<CBinData>(1);
    tank->TargetRate = 30.0;
    ASSERT_TRUE(f.Job.BinRecords.TryInsert(1, 0, tank.release()));
    // What job selection does with the job it loaded.
    EXPECT_TRUE(ActivateLoadedJob(*f.Config, f.Job, f.Work, &f.JobStore).PodTankCopied);

    TMainForm& form = f.Start();
    ASSERT_TRUE(f.ControllerPort);
    testsupport::DeviceSimulator sim(f.ControllerPort->MasterFd());
    sim.AddDevice(std::make_shared<testsupport::PodDevice>());
    sim.Start();
    ASSERT_TRUE(f.WaitFor([&] { return form.App->HasPodInterface() && form.App->GetTargetRate(0) > 0.0; }));
    EXPECT_DOUBLE_EQ(form.App->GetTargetRate(0), 30.0);
    testsupport::PodCommand first;
    ASSERT_TRUE(FirstPodMessage(f, sim, first));
    EXPECT_EQ(first.targetRate, 300) << "tenths of L/ha";
    sim.Stop();
}

}  // namespace
