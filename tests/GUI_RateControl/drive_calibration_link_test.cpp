// The drive test against a VRC8500 played on a pseudo-terminal: START makes
// the link ask for a drive calibration, the controller's reply fills what
// STOP takes, a reply for another drive changes nothing, and leaving a
// running test puts the link back on its run message.
#include <gtest/gtest.h>

#include "API/Config_Stuff/RigParams.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/RateControl/VRCDriveSetup.h"
#include "tests/GUI_Setup/SetupFixture.h"
#include "tests/Support/VrcSim.h"

namespace {

using testsupport::VrcFrame;
using testsupport::VrcSim;
namespace vs = testsupport::vrcsim;

struct LinkRig {
    explicit LinkRig(int type) : s(Options(type)) {}
    static testsupport::MainFormOptions Options(int type) {
        auto o = setuptest::Rig(type);
        o.RealApp = true;
        return o;
    }
    void Start() {
        TMainForm& form = s.f.Start();
        ASSERT_NE(form.App, nullptr);
        s.App = form.App.get();
        ASSERT_NE(s.f.ControllerPort, nullptr);
        sim = std::make_unique<VrcSim>(s.f.ControllerPort->MasterFd(), VrcSim::Model::VRC8500);
        sim->Start();
    }
    // Moves the links' clock on until `pred` frames came.
    bool WaitFrames(const std::function<bool(const VrcFrame&)>& pred, size_t count = 1) {
        return s.f.WaitFor([&] {
            s.f.AdvanceDispatch(100);
            return sim->Count(pred) >= count;
        });
    }
    setuptest::SetupFixture s;
    std::unique_ptr<VrcSim> sim;
};

bool IsDriveCalRequest(const VrcFrame& f) { return VrcSim::IsType(f, 2); }

TEST(DriveCalibrationLink, StartAsksStopTakesTheReplyForThisDrive) {
    LinkRig l(ect_VRC_8500);
    CRigParams& rig = *l.s.f.Rig();
    auto& r = rig.VRC8500Params;
    auto& bin = *r.GetBin(2);
    bin.DriveType = 1;
    bin.MaxRPM = 3000;
    bin.MotorFactor = 3;
    r.ValveOutputEnabled5 = true;
    r.ValveOutputType5 = 1;
    r.ValveOutputRelatedBin5 = 2;
    l.Start();
    ASSERT_TRUE(l.WaitFrames(VrcSim::IsRun));
    l.sim->SetDriveCalReply(2500, 12);

    auto page = CreateSetupPage<TVRCDriveSetupForm>(nullptr, 2, l.s.Env(), &rig);
    setuptest::Press(*page, 1);
    page->StartButtonClick();
    ASSERT_TRUE(l.WaitFrames(IsDriveCalRequest));
    VrcFrame request;
    for (const auto& f : l.sim->Frames())
        if (IsDriveCalRequest(f)) request = f;
    EXPECT_TRUE(request.checksOk);
    // Drive index, drive type, then output 5's settings: it serves drive 2.
    EXPECT_EQ(request.data, (testsupport::Bytes{1, 1, 0, 1, 1, 0}));
    ASSERT_TRUE(l.s.f.WaitFor([&] { return bin.DriveCalReplies.load() > 0; }));
    // A reply for drive 1 is not this test's.
    l.sim->Send(vs::Frame(0x12, vs::CalData(0, 999, 99)));
    l.s.f.WaitFor([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(r.GetBin(1)->DriveCalReplies, 0u);

    page->StopButtonClick();
    EXPECT_EQ(page->MaxRate, 2500);
    EXPECT_EQ(page->Factor, 12);
    // Back on the run message.
    l.sim->ClearFrames();
    ASSERT_TRUE(l.WaitFrames(VrcSim::IsRun, 2));
    EXPECT_EQ(l.sim->Count(IsDriveCalRequest), 0u);
    page->ExitButtonClick();
    page->FinishSetupPage();
    EXPECT_EQ(bin.MaxRPM, 2500);
    EXPECT_EQ(bin.MotorFactor, 12);
}

TEST(DriveCalibrationLink, LeavingARunningTestReturnsTheLinkToItsRunMessage) {
    LinkRig l(ect_VRC_8500);
    CRigParams& rig = *l.s.f.Rig();
    auto& bin = *rig.VRC8500Params.GetBin(1);
    bin.DriveType = 6;
    bin.MaxRPM = 1700;
    l.Start();
    ASSERT_TRUE(l.WaitFrames(VrcSim::IsRun));
    l.sim->AnswerRun(false);  // the controller sends nothing back

    auto page = CreateSetupPage<TVRCDriveSetupForm>(nullptr, 1, l.s.Env(), &rig);
    setuptest::Press(*page, 1);
    page->StartButtonClick();
    ASSERT_TRUE(l.WaitFrames(IsDriveCalRequest));
    page->ExitButtonClick();
    page->FinishSetupPage();
    EXPECT_EQ(bin.MaxRPM, 1700);  // no reply: kept
    l.sim->ClearFrames();
    ASSERT_TRUE(l.WaitFrames(VrcSim::IsRun, 2));
    EXPECT_EQ(l.sim->Count(IsDriveCalRequest), 0u);
}

}  // namespace
