// NEW after the load page made the file: the job is seeded, the job setup
// page (shown modally) names it, and the job list gets its jobs-history
// record and placeholder preview; what reached the file is read back once
// the store has stopped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/Alarms.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Controls/AVDialog.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "GUI_2/Jobs/NewJob.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Pages/PageJob.h"
#include "GUI_2/Platform/Screen.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(NewJob, TheSetupPageNamesTheSeededJobAndTheJobListGetsItsRecordAndPreview) {
    SetScreenSize(800, 600);
    testsupport::TempDir root;
    CConfigParams config(root.Path());
    ASSERT_TRUE(config.AddFarm("FARM1"));
    const int32_t farm = config.Picklists.GetFarmByName("FARM1")->Id;
    ASSERT_TRUE(config.AddField(farm, "FIELD1"));
    CAlarmRegistry alarms;
    CWorkCollection work(&alarms);
    CJobCollection job;
    CJobStoreHolder store;
    std::string fileName;
    store.Install(testsupport::StartJobStore(JobFolderOf(root.Path()), fileName, &work, &job));
    // The load page's part: the rig and the first records.
    CRigParams* rig = ChooseJobRig(config, job);
    ASSERT_NE(rig, nullptr);
    AddFirstJobRecords(*rig, job, &store);

    pages::SPageEnv env;
    env.Config = &config;
    env.Work = &work;
    env.Job = &job;
    env.Store = &store;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* page = dynamic_cast<TJob2Form*>(QApplication::activeModalWidget());
        if (!page) return;
        shown = page->Mode == 1 && page->CurrentItem == page->MenuItem1;
        // The driver picks the farm the job is on.
        page->EnterButtonClick();
        while (page->MenuItem1->GetValue() != "FARM1") page->DownButtonClick();
        page->EnterButtonClick();
        page->ExitButtonClick();
    });
    const TPageFlags flags = SetUpNewJob(nullptr, env, fileName);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(flags.ExitApplication);

    const std::string stem = fs::path(fileName).stem().string();
    const std::string name = "FARM1_FIELD1_" + job.JobHeader.ActivityName + "_" + stem;
    EXPECT_EQ(job.JobHeader.Name, name);
    CJobsHistory* history = config.CurrentJobsHistory;
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->Name, name);
    EXPECT_EQ(ResolveJobFile(root.Path(), history->FilePathName), JobFolderOf(root.Path()) / fileName);
    EXPECT_EQ(history->FarmId, farm);
    EXPECT_EQ(history->RigId, rig->Id);
    EXPECT_TRUE(fs::exists(ResolveJobPreview(root.Path(), history->FilePathName)));

    store.Stop();
    const fs::path file = JobFolderOf(root.Path()) / fileName;
    EXPECT_EQ(testsupport::QueryText(file, "SELECT Name FROM JobData"), name);
    EXPECT_EQ(testsupport::QueryText(file, "SELECT FarmName FROM JobData"), "FARM1");
    EXPECT_EQ(testsupport::QueryInt(file, "SELECT COUNT(DISTINCT BinNum) FROM BinData2"), 4);
    ClearScreenSize();
}

// NEW from job selection's open picker: the new job stands chosen there,
// its store has stopped, and EXIT opens it like any other job.
TEST(NewJob, FromJobSelectionTheNewJobIsChosenInTheOpenPickerAndExitLoadsIt) {
    jobtest::JobPagesFixture f;
    f.AddJob("NORTH 1", "NORTH", "PADDOCK", "SPRAYING", "TEST RIG");
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    TJobSelectionForm* p = page.get();
    std::string chosen, inPicker;
    bool setupShown = false, storeStopped = false;
    QTimer::singleShot(0, p, [&] {
        p->EnterButtonClick();  // the job picker, with NEW
        f.OnTop<TJob2Form>([&](TJob2Form& setup) {
            setupShown = setup.Mode == 1;
            setup.ExitButtonClick();
        });
        p->NewButtonClick();
        chosen = p->MenuItem1->GetValue();
        inPicker = p->EditState == 1 && p->PickListIndex >= 0 ? p->PickList.Names(p->PickListIndex) : "";
        storeStopped = !f.store.IsOpen();
        p->ExitButtonClick();
    });
    p->exec();
    const TPageFlags flags = p->FinishSetupPage();
    EXPECT_TRUE(setupShown);
    EXPECT_TRUE(storeStopped);
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(inPicker, chosen);
    EXPECT_FALSE(flags.ExitApplication);
    // Loaded: its store runs again and it is the last job.
    EXPECT_TRUE(f.store.IsOpen());
    EXPECT_EQ(f.job.JobHeader.Name, chosen);
    const CJobsHistory* history = f.config.GetJobsHistoryByName(chosen);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(f.config.Globals->LastJobId, history->Id);
    EXPECT_DOUBLE_EQ(f.config.Globals->ViewPortWidth, 200.0);
    EXPECT_TRUE(fs::exists(ResolveJobPreview(f.dir.Path(), history->FilePathName)));
}

// The open job moved to another rig on job setup (JOBS, NEXT, RIG): its
// jobs-history record follows at once, so the next NEW starts on that rig
// and the RIG filter lists the job under it.
TEST(NewJob, AfterTheOpenJobsRigChangedTheNextNewJobStartsOnThatRig) {
    jobtest::JobPagesFixture f;
    f.config.Globals->LastJobId = f.AddJob("NORTH 1", "NORTH", "PADDOCK", "SPRAYING", "TEST RIG");
    ASSERT_TRUE(f.config.AddRig("SPRAYER 24"));
    const int32_t sprayer = f.config.GetRigByName("SPRAYER 24")->Id;
    // With an application object, as after the first start (without one a
    // last job loads unattended).
    CKernelContext context;
    context.Work = &f.work;
    context.Job = &f.job;
    context.JobStore = &f.store;
    context.Alarms = &f.alarms;
    CAgrivueApp app(context, [] { return std::unique_ptr<CKernel>(); });
    pages::SPageEnv env = f.Env();
    env.App = &app;

    // NEW, and EXIT loads it; its rig in the setup page comes from the last job.
    auto newJob = [&](std::string& rig) {
        auto page = CreateSetupPage<TJobSelectionForm>(nullptr, env, false);
        TJobSelectionForm* p = page.get();
        std::string made;
        QTimer::singleShot(0, p, [&] {
            p->EnterButtonClick();
            f.OnTop<TJob2Form>([&](TJob2Form& setup) {
                rig = setup.MenuItem4->GetValue();
                setup.ExitButtonClick();
            });
            p->NewButtonClick();
            made = p->MenuItem1->GetValue();
            p->ExitButtonClick();
        });
        p->exec();
        p->FinishSetupPage();
        return made;
    };
    std::string firstRig;
    const std::string first = newJob(firstRig);
    EXPECT_EQ(firstRig, "TEST RIG");
    ASSERT_TRUE(f.store.IsOpen());
    ASSERT_NE(f.config.CurrentJobsHistory, nullptr);
    ASSERT_EQ(f.config.CurrentJobsHistory->Name, first);

    {
        auto setup = CreateSetupPage<TJob2Form>(nullptr, env, 0);
        setup->EnterButtonClick();  // RIG is current
        for (int i = 0; i < 10 && setup->MenuItem4->GetValue() != "SPRAYER 24"; ++i) setup->DownButtonClick();
        setup->EnterButtonClick();
        ASSERT_EQ(f.job.JobHeader.RigName, "SPRAYER 24");
        EXPECT_EQ(f.config.GetJobsHistoryByName(first)->RigId, sprayer) << "at once, not when the job closes";
        setup->ExitButtonClick();
        setup->FinishSetupPage();
    }
    EXPECT_EQ(testsupport::QueryInt(f.config.DatabasePath(), "SELECT RigId FROM JobsHistories WHERE Name = '" + first + "'"),
              sprayer);
    ASSERT_TRUE(pages::CloseOpenJob(env, nullptr));

    std::string secondRig;
    newJob(secondRig);
    EXPECT_EQ(secondRig, "SPRAYER 24");
    EXPECT_EQ(f.job.JobHeader.RigName, "SPRAYER 24");

    // Job selection's RIG filter.
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, env, false);
    page->MenuItemClick(8);
    page->EnterButtonClick();
    for (int i = 0; i < 10 && page->MenuItem8->GetValue() != "SPRAYER 24"; ++i) page->DownButtonClick();
    page->EnterButtonClick();
    ASSERT_EQ(page->MenuItem8->GetValue(), "SPRAYER 24");
    EXPECT_GE(page->Filter.JobList.IndexOfName(first), 0);
    EXPECT_LT(page->Filter.JobList.IndexOfName("NORTH 1"), 0);
}

// A jobs-history record the database refuses: reported as every failed
// save is, once in the log and as SAVE FAILED on job selection.
TEST(NewJob, AJobsHistorySaveTheDatabaseRefusesIsReported) {
    jobtest::JobPagesFixture f;
    ASSERT_TRUE(f.config.Db->ExecBatch(
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON JobsHistories BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON JobsHistories BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    TJobSelectionForm* p = page.get();
    bool saveFailed = false;
    std::string bar;
    QTimer::singleShot(0, p, [&] {
        if (p->EditState == 0) p->EnterButtonClick();
        f.OnTop<TJob2Form>([&](TJob2Form& setup) { setup.ExitButtonClick(); });
        p->NewButtonClick();
        saveFailed = p->SaveFailed();
        bar = p->MessageBar1->GetCaption();
        p->reject();
    });
    p->exec();
    p->FinishSetupPage();
    EXPECT_TRUE(saveFailed);
    EXPECT_EQ(bar, kSaveFailedText);
    std::ifstream log(f.dir.Path() / "AVLog.Log");
    int lines = 0;
    for (std::string line; std::getline(log, line);)
        lines += line.find("Save failed: JobsHistories") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

// Another program reading the configuration (a backup copying it) while
// NEW makes a job: the write of the job's start that meets the read waits
// for it (300 ms), and the job is made, listed in the file and opened by
// EXIT with nothing reported failed.
TEST(NewJob, TheWritesOfANewJobWaitForAShortReadOfTheConfiguration) {
    jobtest::JobPagesFixture f;
    f.AddJob("NORTH 1", "NORTH", "PADDOCK", "SPRAYING", "TEST RIG");
    const fs::path file = f.config.DatabasePath();
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM JobsHistories;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::atomic<bool> over{false}, met{false};
    std::thread backup([&] {
        // A write that met the read keeps its journal while it waits.
        const fs::path journal = file.string() + "-journal";
        while (!over.load() && !fs::exists(journal)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!over.load()) {
            met = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        sqlite3_exec(reader, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
    });
    jobtest::MessageAnswerer messages;
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    TJobSelectionForm* p = page.get();
    std::string chosen;
    bool saveFailed = false;
    QTimer::singleShot(0, p, [&] {
        p->EnterButtonClick();
        f.OnTop<TJob2Form>([&](TJob2Form& setup) { setup.ExitButtonClick(); });
        p->NewButtonClick();
        chosen = p->MenuItem1->GetValue();
        p->ExitButtonClick();
        saveFailed = p->SaveFailed();
    });
    p->exec();
    p->FinishSetupPage();
    over = true;
    backup.join();
    EXPECT_TRUE(met) << "no write met the read";
    EXPECT_FALSE(saveFailed);
    EXPECT_EQ(messages.Last, "");
    ASSERT_FALSE(chosen.empty());
    EXPECT_TRUE(f.store.IsOpen()) << "EXIT opened it";
    EXPECT_EQ(testsupport::QueryInt(file, "SELECT COUNT(*) FROM JobsHistories WHERE Name = '" + chosen + "'"), 1);
    const CJobsHistory* history = f.config.GetJobsHistoryByName(chosen);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(testsupport::QueryInt(file, "SELECT LastJobId FROM ConfigGlobals"), history->Id);
}

// A filter hides the new job's farm: the new job still stands chosen, and
// EXIT opens it.
TEST(NewJob, ANewJobOutsideTheFarmFilterIsChosenAndExitLoadsIt) {
    jobtest::JobPagesFixture f;
    f.AddJob("A1", "FARM A", "PADDOCK", "SPRAYING", "TEST RIG");
    f.AddJob("B1", "FARM B", "CREEK", "SPRAYING", "TEST RIG");
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, f.Env(), false);
    TJobSelectionForm* p = page.get();
    std::string chosen;
    jobtest::MessageAnswerer answer;
    QTimer::singleShot(0, p, [&] {
        // FARM filter: FARM A.
        p->MenuItem5Click();
        p->EnterButtonClick();
        for (int i = 0; i < 10 && p->MenuItem5->GetValue() != "FARM A"; ++i) p->DownButtonClick();
        p->EnterButtonClick();
        p->MenuItem1Click();
        p->EnterButtonClick();
        f.OnTop<TJob2Form>([&](TJob2Form& setup) {
            // The new job goes on FARM B.
            setup.MenuItem1Click();
            setup.EnterButtonClick();
            for (int i = 0; i < 10 && setup.MenuItem1->GetValue() != "FARM B"; ++i) setup.DownButtonClick();
            setup.EnterButtonClick();
            setup.ExitButtonClick();
        });
        p->NewButtonClick();
        chosen = p->MenuItem1->GetValue();
        p->ExitButtonClick();
        if (!p->IsClosed()) p->reject();
    });
    p->exec();
    p->FinishSetupPage();
    EXPECT_EQ(answer.Last, "");
    ASSERT_EQ(chosen.rfind("FARM B_", 0), 0u) << chosen;
    EXPECT_TRUE(f.store.IsOpen()) << "the new job loaded";
    EXPECT_EQ(f.job.JobHeader.Name, chosen);
    EXPECT_EQ(f.job.JobHeader.FarmName, "FARM B");
}

}  // namespace
