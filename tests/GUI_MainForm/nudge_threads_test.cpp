// Nudging while the kernel thread replaces the parallel lines and stores
// the machine heading and the cross-track error: every nudge reads them
// under the work-state lock, so it sees one consistent state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "API/Config_Stuff/GlobalOptions.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/MainForm/MainForm.h"
#include "tests/GUI_MainForm/RateTestRig.h"

namespace {

TEST(NudgeThreads, NudgesWhileTheKernelReplacesLinesAndHeading) {
    ratetest::FormRig r(ect_SCREEN);
    TMainForm& f = r.Form();
    CWorkCollection& work = r.Work();
    r.Config().Globals->NudgeAmount = 0.02;
    f.SetNudgeModeDisplay(true);
    work.ParallelRunLines.Insert(1, 0, new CLine(0.0, 0.0, 0.0, 100.0));
    work.SetMachineHeading(10.0);
    work.SetCrossTrackError(0.05);

    std::atomic<bool> stop{false};
    std::thread kernel([&] {
        for (int i = 0; !stop.load(); ++i) {
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            // The run-line manager rebuilds the lines: the old one goes.
            auto* old = work.ParallelRunLines.GetFirst();
            CLine* line = old->data;
            work.ParallelRunLines.Remove(old->key1, old->key2);
            delete line;
            work.ParallelRunLines.Insert(1, 0, new CLine(0.0, 0.0, 0.0, 100.0));
            work.MachinePosition.MachineHeading = (i % 2) ? 10.0 : 190.0;
            work.CrossTrackError = (i % 2) ? 0.05 : -0.05;
        }
    });
    int nudged = 0;
    for (int i = 0; i < 1000; ++i) {
        if (i % 2) f.LeftButtonClick();
        else f.NudgeToMachine();
        nudged += r.Kernel().GetPendingLineOffset() != 0 ? 1 : 0;
        r.Kernel().SetLineOffset(0);
    }
    stop.store(true);
    kernel.join();
    EXPECT_EQ(nudged, 1000);  // the line was always there, and the amounts never 0
}

}  // namespace
