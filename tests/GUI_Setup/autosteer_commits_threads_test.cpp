// The autosteer pages committing while a replay drives the kernel through
// its set-up stages and its steering-test step: the pages write atomics, the
// locked table or go through the job edit, so nothing races.
#include <gtest/gtest.h>

#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Setup/AutoSteer1.h"
#include "GUI_2/Setup/AutoSteer2.h"
#include "GUI_2/Setup/AutoSteer3.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::Press;

void Step(TUIBaseForm& page, bool up) {
    up ? page.UpButtonPressed() : page.DownButtonPressed();
    up ? page.UpButtonReleased(true) : page.DownButtonReleased(true);
}

void ChangeRow(TUIBaseForm& page, int row, bool up) {
    Press(page, row);
    Step(page, up);
    page.EnterButtonClick();
}

TEST(AutoSteerCommitsThreads, PagesCommitWhileTheKernelRunsItsStagesAndSteeringTest) {
    auto o = setuptest::Rig(0);
    o.RealApp = true;
    o.AutoSteerType = 1;
    o.Args = testsupport::MainFormFixture::ReplayArgs();
    setuptest::SetupFixture s(o);
    TMainForm& form = s.f.Start();
    ASSERT_NE(form.App, nullptr);
    s.App = form.App.get();
    CAgrivueApp& app = *form.App;
    ASSERT_TRUE(s.f.WaitFor([&] { return app.GetKernel() && app.GetKernel()->GetProcessedFixes() > 5; }));
    CRigParams* rig = s.f.Rig();
    CWorkCollection& work = s.f.Work;

    for (int round = 0; round < 4; ++round) {
        const bool up = round % 2 == 0;
        const uint64_t fixes = app.GetKernel()->GetProcessedFixes();
        {
            auto p1 = CreateSetupPage<TAutoSteer1Form>(nullptr, s.Env(), rig);
            for (int row : {1, 4, 5, 6, 7, 8}) ChangeRow(*p1, row, up);
            Press(*p1, 2);
            p1->DownButtonClick();
            p1->EnterButtonClick();
            s.f.Advance(200);
            p1->FinishSetupPage();
        }
        {
            // The kernel runs a stage while the page's rows commit.
            auto p2 = CreateSetupPage<TAutoSteer2Form>(nullptr, s.Env(), rig);
            work.SetAutoSetupCentreInit(true);
            work.SetAutoSetupCentreActive(up);
            work.SetAutoSetupValveInit(true);
            work.SetAutoSetupValveActive(!up);
            for (int row : {1, 2, 3, 4, 5, 6, 12}) ChangeRow(*p2, row, up);
            s.f.Advance(1000);
            work.SetAutoSetupCentreActive(false);
            work.SetAutoSetupValveActive(false);
            p2->FinishSetupPage();
        }
        {
            work.SetAutoSteerDiagnosticsActive(true);
            auto p3 = CreateSetupPage<TAutoSteer3Form>(nullptr, s.Env(), rig);
            ChangeRow(*p3, 3, up);
            ChangeRow(*p3, 4, up);
            for (int row : {6, 7, 9}) {
                Press(*p3, row);
                p3->ActivateButtonClick();
                s.f.Advance(200);
                Press(*p3, row);
            }
            p3->FinishSetupPage();
            work.SetAutoSteerDiagnosticsActive(false);
        }
        EXPECT_TRUE(s.f.WaitFor([&] { return app.GetKernel()->GetProcessedFixes() > fixes; }));
    }
}

}  // namespace
