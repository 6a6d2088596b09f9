// Setup pages committing rig fields of the rig in use while a replay drives
// the kernel and the pod link runs on its pseudo-terminal: the commits go
// through the job edit and the shared fields, so nothing races, and every
// check the kernel makes between two passes finds a section count with the
// widths committed for it.
#include <gtest/gtest.h>

#include <atomic>

#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Setup/InterfaceGeneric.h"
#include "GUI_2/Setup/LayoutPage.h"
#include "GUI_2/Setup/MachineSetup.h"
#include "tests/GUI_Setup/SetupFixture.h"

namespace {

using setuptest::Press;
using setuptest::Step;

TEST(SetupCommitsThreads, PagesCommitWhileTheReplayKernelAndThePodLinkRun) {
    auto o = setuptest::Rig(ect_AUTO_SPRAY_BOOM_6110, 4, 2.0);
    o.RealApp = true;
    o.Args = testsupport::MainFormFixture::ReplayArgs();
    setuptest::SetupFixture s(o);
    TMainForm& form = s.f.Start();
    ASSERT_NE(form.App, nullptr);
    s.App = form.App.get();
    CAgrivueApp& app = *form.App;
    ASSERT_TRUE(s.f.WaitFor([&] { return app.GetKernel() && app.GetKernel()->GetProcessedFixes() > 5; }));
    CRigParams* rig = s.f.Rig();

    // Every section of the rig is as wide as the count says: 4 x 2.0 or
    // 5 x 1.6, so the total stays 8 m whatever the kernel reads.
    std::atomic<int> mismatches{0};
    auto kernelCheck = [&] {
        EXPECT_TRUE(app.RunJobEdit([&] {
            const int n = rig->SectionParams.NumberOfSections.load();
            double total = 0.0;
            for (int i = 0; i < n; ++i) total += rig->SectionParams.Width[size_t(i)].load();
            if (std::abs(total - 8.0) > 1e-9) ++mismatches;
        }));
    };

    for (int round = 0; round < 6; ++round) {
        {
            auto layout = CreateSetupPage<TLayoutForm>(nullptr, s.Env(), rig);
            Press(*layout, 1);
            layout->DownButtonClick();  // FIXED <-> TRAILING, through the job edit
            layout->EnterButtonClick();
            Press(*layout, 5);
            Step(*layout, round % 2 == 0);
            layout->EnterButtonClick();
            layout->FinishSetupPage();
        }
        {
            // Count and widths in one job edit, as the generic page writes them.
            const bool five = round % 2 == 0;
            ASSERT_TRUE(app.RunJobEdit([&] {
                rig->SectionParams.NumberOfSections = five ? 5 : 4;
                for (int i = 0; i < 15; ++i) rig->SectionParams.Width[size_t(i)] = five ? 1.6 : 2.0;
            }));
            kernelCheck();
            auto generic = CreateSetupPage<TInterfaceGenericForm>(nullptr, s.Env(), rig);
            Press(*generic, 3);
            Step(*generic, round % 2 == 0);
            generic->EnterButtonClick();
            generic->FinishSetupPage();
        }
        {
            auto machine = CreateSetupPage<TMachineSetupForm>(nullptr, s.Env());
            Press(*machine, 2);
            // 6110 <-> ASCII: the light-bar mark the pod link reads.
            for (int i = 0; i < 20; ++i) {
                machine->DownButtonClick();
                const std::string v = machine->MenuItem2->GetValue();
                if (v == (round % 2 == 0 ? "AUTO_SPRAY_BOOM_ASCII" : "AUTO_SPRAY_BOOM_6110")) break;
            }
            machine->EnterButtonClick();
            machine->FinishSetupPage();
        }
        kernelCheck();
    }
    EXPECT_EQ(mismatches.load(), 0);
    const uint64_t fixes = app.GetKernel()->GetProcessedFixes();
    EXPECT_TRUE(s.f.WaitFor([&] { return app.GetKernel()->GetProcessedFixes() > fixes; }))
        << "the kernel kept going";
}

}  // namespace
