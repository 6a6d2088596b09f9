// Job selection opened from the running program: the open job is closed
// through the closing helper while a replay drives the kernel, then a job is
// loaded. The kernel parks before the store stops, the coverage the kernel
// published before the pause (still queued for the screen) is drawn into
// the closed job's preview, and the load lets the kernel go on.
// Not a ThreadSanitizer test: painting under the modal load page starts Qt's
// own pooled threads, which it reports without a frame of ours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <sqlite3.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Drawing/JobPreviewUpdater.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Pages/PageWait.h"
#include "tests/GUI_Jobs/ClockPump.h"
#include "tests/Support/Gui/MainFormFixture.h"

namespace {

using namespace std::chrono_literals;

int64_t CoverageCount(CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    return work.CoverageLines.GetCount();
}

// Pixel by pixel (a conversion would start Qt's worker threads, which
// ThreadSanitizer cannot see into).
bool SamePicture(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) | 0xFF000000u) != (b.pixel(x, y) | 0xFF000000u)) return false;
    return true;
}

}  // namespace

TEST(JobSelectionThreads, ClosingTheOpenJobUnderAReplayParksTheKernelDrawsWhatWasQueuedAndALoadResumesIt) {
    testsupport::MainFormOptions o;
    o.Args = testsupport::MainFormFixture::ReplayArgs();
    o.PacedReplay = true;  // the kernel's time moves with the drive, not the machine's load
    testsupport::MainFormFixture f(o);
    f.HoldReplayAfter(20);
    TMainForm& form = f.Start();
    ASSERT_NE(form.App, nullptr);
    CKernel* kernel = form.App->GetKernel();
    ASSERT_NE(kernel, nullptr);
    ASSERT_TRUE(f.WaitReplayHeld());

    // The job's name, as job setup gives it; a job without one fails its load.
    ASSERT_TRUE(form.App->RunJobEdit([&] { f.Job.JobHeader.Name = "TEST JOB"; }));
    ASSERT_TRUE(f.JobStore.Update(&f.Job.JobHeader));

    // Coverage recorded and published, but the screen does not drain it.
    form.App->SetApplicationOn(true, true);
    const int64_t drawnBefore = CoverageCount(f.Work);
    f.HoldReplayAfter(150);
    ASSERT_TRUE(pages::WaitUntil([&] { return f.IsReplayHeld(); }, 60s));
    ASSERT_GT(f.Job.CoverageRecords.GetCount(), drawnBefore + 5);
    EXPECT_EQ(CoverageCount(f.Work), drawnBefore);
    // The drive goes on while the job closes.
    f.HoldReplayAfter(INT_MAX);

    const std::string jobFile = f.JobFile().string();
    std::atomic<bool> parkedAtDrain{false}, storeOpenAtDrain{false};
    int64_t drawnAtDrain = -1;
    QImage beforeDrain, afterDrain;
    pages::SPageEnv env;
    env.Config = f.Config.get();
    env.Work = &f.Work;
    env.Job = &f.Job;
    env.Store = &f.JobStore;
    env.App = form.App.get();
    env.DrainMapUpdates = [&] {
        parkedAtDrain.store(kernel->IsParked());
        storeOpenAtDrain.store(f.JobStore.IsOpen());
        const CJobPreviewUpdater preview(jobFile, MapSourcesOf(&f.Work, f.Config.get()));
        beforeDrain = preview.Render();
        form.DrainMapUpdates();
        afterDrain = preview.Render();
        drawnAtDrain = CoverageCount(f.Work);
    };
    ASSERT_TRUE(pages::CloseOpenJob(env));

    EXPECT_TRUE(parkedAtDrain.load());
    EXPECT_TRUE(storeOpenAtDrain.load());
    EXPECT_FALSE(f.JobStore.IsOpen());
    EXPECT_FALSE(kernel->HasPointA());
    EXPECT_EQ(CoverageCount(f.Work), 0);
    // Every coverage record the store wrote was drawn before the preview.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(jobFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM CoverageData", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const int64_t stored = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_GT(drawnAtDrain, drawnBefore + 5);
    EXPECT_EQ(drawnAtDrain, stored);
    // The saved preview is the picture with the queued updates in it.
    ASSERT_FALSE(afterDrain.isNull());
    EXPECT_FALSE(SamePicture(beforeDrain, afterDrain));
    const QImage saved(QString::fromStdString(CJobPreviewUpdater::PreviewPathOf(jobFile)));
    ASSERT_FALSE(saved.isNull());
    EXPECT_TRUE(SamePicture(saved, afterDrain));

    // Job selection loads the job again; only the load lets the kernel go.
    const uint64_t fixesAtClose = kernel->GetProcessedFixes();
    std::string message;
    auto answer = new QTimer;
    QObject::connect(answer, &QTimer::timeout, [&message] {
        if (auto* d = dynamic_cast<TAVDialogForm*>(QApplication::activeModalWidget())) {
            message = d->Label2->text().toStdString();
            d->PositiveButtonClick();
        }
    });
    answer->start(5);
    TPageFlags flags;
    {
        jobtest::ClockPump pump(f.ScreenClock);
        auto page = CreateSetupPage<TJobSelectionForm>(nullptr, env, false);
        EXPECT_TRUE(kernel->IsParked());
        page->MenuItem1->SetValue("TEST JOB");
        TJobSelectionForm* p = page.get();
        QTimer::singleShot(0, p, [p] { p->ExitButtonClick(); });
        p->exec();
        flags = p->FinishSetupPage();
    }
    delete answer;
    EXPECT_EQ(message, "");
    EXPECT_FALSE(flags.ExitApplication);
    ASSERT_TRUE(f.JobStore.IsOpen());
    EXPECT_EQ(f.Config->CurrentJobsHistory, f.Config->GetJobsHistoryByName("TEST JOB"));
    EXPECT_TRUE(f.WaitFor([&] { return !kernel->IsParked() && kernel->GetProcessedFixes() > fixesAtClose + 5; }));
    // The reloaded job holds its coverage, and the kernel records on into it.
    EXPECT_EQ(CoverageCount(f.Work), stored);
    form.App->SetApplicationOn(true, true);
    EXPECT_TRUE(f.WaitFor([&] { return CoverageCount(f.Work) > stored; }));
    form.App->SetApplicationOn(false, false);
}
