// Closing the open job before another opens: the kernel parks first, then
// the drain, the history record's areas, the store, the preview at the
// resolved path, A and B, the work state. A kernel that does not park keeps
// the job open.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Pages/PageWait.h"
#include "GUI_2/Platform/HeldFileSign.h"
#include "tests/GUI_Main/ProgramData.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/TempDir.h"

namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CloseOpenJob, WithoutAKernelStopsTheStoreAndDrawsThePreviewInTheDataRoot) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    const programtest::SDataRoot made = programtest::MakeDataRootWithJob(dir.Path());
    CConfigParams config(dir.Path());
    CJobsHistory* history = config.GetJobsHistoryById(made.HistoryId);
    ASSERT_NE(history, nullptr);
    // The data folder was restored from elsewhere: the record names the old place.
    history->FilePathName = "D:\\Agrivue\\Jobs\\Field.QVJ";
    config.CurrentJobsHistory = history;

    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CJobCollection job;
    CJobStoreHolder store;
    store.Install(testsupport::OpenJobStore(made.JobFile, work, job));
    ASSERT_GT(work.SectionRecords.GetCount(), 0);
    job.JobHeader.AreaCovered = 2.5;
    job.JobHeader.Name = "QUEUED";
    ASSERT_TRUE(store.Update(&job.JobHeader));

    int drains = 0;
    pages::SPageEnv env;
    env.Config = &config;
    env.Work = &work;
    env.Job = &job;
    env.Store = &store;
    env.DrainMapUpdates = [&] {
        // The store still runs while the run screen's last updates arrive.
        EXPECT_TRUE(store.IsOpen());
        ++drains;
    };
    ASSERT_TRUE(pages::CloseOpenJob(env));

    EXPECT_EQ(drains, 1);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(work.SectionRecords.GetCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "Jobs" / "Field.BMP"));
    EXPECT_DOUBLE_EQ(programtest::QueryNumber(programtest::ConfigFile(dir.Path()),
                                              "SELECT AreaCovered FROM JobsHistories WHERE Id = " +
                                                  std::to_string(made.HistoryId)),
                     2.5);
    EXPECT_DOUBLE_EQ(programtest::QueryNumber(programtest::ConfigFile(dir.Path()),
                                              "SELECT BoundaryArea FROM JobsHistories WHERE Id = " +
                                                  std::to_string(made.HistoryId)),
                     0.0);
    // What was queued reached the file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(made.JobFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT Name FROM JobData", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "QUEUED");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Another program reading the configuration while a job page closes the
// job: the close waits for it on a sign of its own, which goes with the
// close. The configuration's own sign (the program's, kept up over the
// waits of the program's end) is not put up, so no sign stays over the
// run screen when the driver goes back to it.
TEST(CloseOpenJob, AHeldConfigurationIsShownOnlyWhileTheCloseWaitsForIt) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    const programtest::SDataRoot made = programtest::MakeDataRootWithJob(dir.Path());
    THeldFileSign programSign;
    bool programSignUp = false;
    TConfigOpenOptions o;
    o.Waiting = [&](const std::filesystem::path& file) {
        programSignUp = true;
        programSign.Show("THE CONFIG DATABASE", file);
    };
    CConfigParams config(dir.Path(), o);
    config.CurrentJobsHistory = config.GetJobsHistoryById(made.HistoryId);
    ASSERT_NE(config.CurrentJobsHistory, nullptr);
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CJobCollection job;
    CJobStoreHolder store;
    store.Install(testsupport::OpenJobStore(made.JobFile, work, job));
    job.JobHeader.AreaCovered = 1.25;
    pages::SPageEnv env;
    env.Config = &config;
    env.Work = &work;
    env.Job = &job;
    env.Store = &store;
    QWidget runScreen;  // what the sign would cover
    runScreen.resize(800, 600);
    runScreen.show();

    const std::filesystem::path file = programtest::ConfigFile(dir.Path());
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM JobsHistories;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<bool> over{false}, met{false};
    std::thread backup([&] {
        // The job list's write that met the read keeps its journal while it waits.
        const std::filesystem::path journal = file.string() + "-journal";
        while (!over.load() && !std::filesystem::exists(journal)) std::this_thread::sleep_for(1ms);
        if (!over.load()) {
            met = true;
            std::this_thread::sleep_for(300ms);
        }
        sqlite3_exec(reader, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
    });
    const bool closed = pages::CloseOpenJob(env);
    over = true;
    backup.join();
    ASSERT_TRUE(closed);
    EXPECT_TRUE(met) << "the close did not meet the read";
    EXPECT_DOUBLE_EQ(programtest::QueryNumber(file, "SELECT AreaCovered FROM JobsHistories WHERE Id = " +
                                                        std::to_string(made.HistoryId)),
                     1.25);
    EXPECT_FALSE(programSignUp);
    for (QWidget* w : QApplication::allWidgets()) {
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->isVisible()) {
            EXPECT_EQ(label->text().indexOf("ANOTHER PROGRAM HOLDS"), -1) << label->text().toStdString();
        }
    }
}

TEST(CloseOpenJob, QueueingNeedsAnOpenStore) {
    testsupport::TempDir dir;
    SetLogFolder(dir.Path());
    CJobStoreHolder store;
    pages::SPageEnv env;
    EXPECT_FALSE(pages::CanQueue(env, "the bin record"));
    env.Store = &store;
    EXPECT_FALSE(pages::CanQueue(env, "the bin record"));
    EXPECT_NE(ReadFile(dir.Path() / "AVLog.Log").find("the bin record was not made"), std::string::npos);
}

// A running kernel: held inside a command it cannot park, then free.
TEST(CloseOpenJobThreads, TheKernelParksBeforeTheStoreStopsOrNothingCloses) {
    testsupport::KernelFixture f;
    SetLogFolder(f.Dir.Path());
    kerneltest::KernelHarness h(f);
    CAgrivueApp app(f.Context(), h.KernelFactory(kerneltest::KernelHarness::ThreadedOptions(100)));
    ASSERT_TRUE(app.CreateKernel());
    ASSERT_EQ(app.StartKernel(), 1);
    CKernel& kernel = *app.GetKernel();
    ASSERT_TRUE(app.RunJobEdit([&] {
        kernel.BuildParallelLines(CPoint(400000.0, 6000000.0), CPoint(400000.0, 6000100.0));
    }));

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    kernel.Commands().Post([&holding, released] {
        holding.store(true);
        released.wait();
    });
    ASSERT_TRUE(pages::WaitUntil([&] { return holding.load(); }, 10s));

    std::atomic<bool> storeOpenAtDrain{false};
    std::atomic<bool> parkedAtDrain{false};
    pages::SPageEnv env;
    env.Work = &f.Work;
    env.Job = &f.Job;
    env.Store = &f.JobStore;
    env.App = &app;
    env.DrainMapUpdates = [&] {
        storeOpenAtDrain.store(f.JobStore.IsOpen());
        parkedAtDrain.store(kernel.IsParked());
    };
    EXPECT_FALSE(pages::CloseOpenJob(env));
    EXPECT_TRUE(f.JobStore.IsOpen());
    EXPECT_NE(ReadFile(f.Dir.Path() / "AVLog.Log").find("did not pause"), std::string::npos);

    release.set_value();
    ASSERT_TRUE(pages::CloseOpenJob(env));
    EXPECT_TRUE(parkedAtDrain.load());
    EXPECT_TRUE(storeOpenAtDrain.load());
    EXPECT_TRUE(kernel.IsParked());
    EXPECT_FALSE(f.JobStore.IsOpen());
    EXPECT_FALSE(kernel.HasPointA());
    EXPECT_FALSE(kernel.HasPointB());
    app.ResumeKernel();
    EXPECT_TRUE(app.StopKernel());
}

TEST(PageWait, TheStoreQueueIsWrittenThenCommitted) {
    testsupport::KernelFixture f;
    f.Job.JobHeader.Name = "WAITED";
    ASSERT_TRUE(f.JobStore.Update(&f.Job.JobHeader));
    EXPECT_TRUE(pages::WaitForStoreQueue(f.JobStore));
    EXPECT_EQ(f.JobStore.GetQueueLength(), 0);
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM JobData WHERE Name = 'WAITED'"), 1);
    EXPECT_FALSE(pages::WaitUntil([] { return false; }, 30ms));
}

}  // namespace
