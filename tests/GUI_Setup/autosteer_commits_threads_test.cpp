// The autosteer pages committing while fixes and controller replies on the
// receiver's port drive the GPS link and the kernel through its set-up
// stages and its steering-test step, and the controller asks for its set-up
// sentences now and then (the GPS link builds them from the record the
// pages commit to): the pages write atomics, the locked table or go through
// the job edit, so nothing races.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Setup/AutoSteer1.h"
#include "GUI_2/Setup/AutoSteer2.h"
#include "GUI_2/Setup/AutoSteer3.h"
#include "tests/GUI_Setup/SetupFixture.h"
#include "tests/Support/DriveGenerator.h"
#include "tests/Support/SteerVehicleSim.h"

namespace {

using setuptest::Press;

void ChangeRow(TUIBaseForm& page, int row, bool up) {
    Press(page, row);
    setuptest::StepValue(page, up);
    page.EnterButtonClick();
}

TEST(AutoSteerCommitsThreads, PagesCommitWhileTheKernelRunsItsStagesAndSteeringTest) {
    auto o = setuptest::Rig(0);
    o.RealApp = true;
    o.AutoSteerType = 1;
    setuptest::SetupFixture s(o);
    TMainForm& form = s.f.Start();
    ASSERT_NE(form.App, nullptr);
    s.App = form.App.get();
    CAgrivueApp& app = *form.App;
    // The receiver and the controller: a fix with a reply every few
    // milliseconds; every twentieth reply asks for the set-up sentences.
    std::atomic<bool> stop{false};
    std::atomic<int> answers{0};
    std::thread device([&] {
        testsupport::SteerVehicleSim controller;
        for (int i = 0; !stop.load(); ++i) {
            const double t = 36000.0 + i * 0.1;
            s.f.GpsPort->Write(testsupport::NmeaGga(t, 52.0 + i * 1e-6, 5.0, 4, 12, 0.8) +
                               testsupport::NmeaVtg(0.0, 3.0, 4) + controller.ReplySentence(false, i % 20 == 0));
            const std::string sent = s.f.GpsPort->ReadAll(std::chrono::milliseconds(5), std::chrono::milliseconds(20));
            // Only the link's answer to a request sends the orientation.
            for (size_t at = sent.find("$PMJW1,O,"); at != std::string::npos; at = sent.find("$PMJW1,O,", at + 1))
                answers.fetch_add(1);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, device};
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
            const int answered = answers.load();
            for (int row : {1, 2, 3, 4, 5, 6, 12}) ChangeRow(*p2, row, up);
            s.f.Advance(1000);
            // A request answered from the record while the page is open.
            EXPECT_TRUE(s.f.WaitFor([&] { return answers.load() > answered; }))
                << "round " << round << ": no request answered";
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
