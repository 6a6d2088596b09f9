// The covered-area panel while a replay records coverage: the kernel adds
// to the job's area on its thread, the screen's panel tick reads it (and
// saves it into the job-history record) on the screen thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <mutex>

#include "API/JobPersist/JobCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

using testsupport::MainFormFixture;
using testsupport::MainFormOptions;

TEST(PanelsAreaThreads, ThePanelTickReadsTheAreaWhileTheKernelRecordsCoverage) {
    MainFormOptions o;
    o.Args = MainFormFixture::ReplayArgs();
    o.ReplayLineMs = 1;
    MainFormFixture f(o);
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    form.App->SetApplicationOn(true, true);
    ASSERT_TRUE(f.WaitFor([&] {
        std::lock_guard<std::recursive_mutex> hold(f.Work.GetLock());
        return f.Work.CoverageLines.GetCount() >= 2;
    }));
    double seen = 0.0;
    for (int i = 0; i < 1000; ++i) {
        form.UpdateStatusPanels();
        seen = std::max(seen, form.CoveredAreaForLightbar);
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
    EXPECT_GT(seen, 0.0);
    form.close();
    f.Close();
}

}  // namespace
