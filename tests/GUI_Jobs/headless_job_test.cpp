// A job the headless program makes in an empty data root is a job of the
// screen program: job selection lists it under the name NEW would give it
// and EXIT opens it.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/GlobalOptions.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "Headless/HeadlessRun.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"
#include "tests/Headless/ShortFieldRun.h"
#include "tests/Support/SqlQuery.h"
#include "tests/Support/TempDir.h"

namespace {

namespace fs = std::filesystem;

TEST(HeadlessJob, ANewHeadlessJobIsListedByJobSelectionAndOpens) {
    jobtest::JobPagesFixture f;
    headless::SRunOptions o;
    o.DataRoot = f.dir.Path();
    o.GpsFile = testsupport::ProjectDataDir() / "short_field.nmea";
    o.Pace = headless::ePace::Fast;
    o.ApplicationOn = true;
    fs::path jobFile;
    {
        headless::CHeadlessRun run(o);
        run.Open();
        run.Run();
        jobFile = run.Finish().JobFile;
    }
    const std::string name = testsupport::QueryText(jobFile, "SELECT Name FROM JobData");
    EXPECT_EQ(name, testsupport::QueryText(jobFile, "SELECT FarmName FROM JobData") + "_" +
                        testsupport::QueryText(jobFile, "SELECT FieldName FROM JobData") + "_" +
                        testsupport::QueryText(jobFile, "SELECT ActivityName FROM JobData") + "_" +
                        jobFile.stem().string());

    // The program starts on the data root the run left.
    CConfigParams config(f.dir.Path());
    const CJobsHistory* history = config.GetJobsHistoryByName(name);
    ASSERT_NE(history, nullptr) << name;
    const CRigParams* rig = config.GetRigById(history->RigId);
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(rig->Name.Get(), testsupport::QueryText(jobFile, "SELECT RigName FROM JobData"));
    EXPECT_EQ(ResolveJobFile(f.dir.Path(), history->FilePathName), jobFile);

    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, pages::PageEnvOf(&config, &f.work, &f.job, &f.store),
                                                   false);
    TJobSelectionForm* p = page.get();
    ASSERT_EQ(p->Filter.JobList.Count(), 1);
    EXPECT_EQ(p->Filter.JobList.Names(0), name);
    QTimer::singleShot(0, p, [p] {
        if (p->EditState == 0) p->EnterButtonClick();  // the job picker
        p->DownButtonClick();
        p->ExitButtonClick();
    });
    p->exec();
    p->FinishSetupPage();
    EXPECT_TRUE(f.store.IsOpen());
    EXPECT_EQ(f.job.JobHeader.Name, name);
    EXPECT_EQ(config.Globals->LastJobId, history->Id);
}

// A rig given to a headless run on an existing job moves the job's record
// in the job list with it, as the job edit's rig change does: the next new
// job takes that rig and the RIG filter lists the job under it.
TEST(HeadlessJob, ARigGivenForAnExistingJobReachesItsJobListRecord) {
    jobtest::JobPagesFixture f;
    const int32_t id = f.AddJob("N1", "NORTH", "TOP", "SPRAYING", "RIG A");
    ASSERT_TRUE(f.config.AddRig("RIG B"));
    // The screen program opened it last.
    f.config.Globals->LastJobId = id;
    ASSERT_TRUE(f.config.Globals->Save(f.config.Db));

    const fs::path job = headlesstest::RunShortField(f.dir.Path(), "N1", "RIG B");
    EXPECT_EQ(testsupport::QueryText(job, "SELECT RigName FROM JobData"), "RIG B");
    {
        CConfigParams config(f.dir.Path());
        EXPECT_EQ(config.GetJobsHistoryById(id)->RigId, config.GetRigByName("RIG B")->Id);
    }

    const fs::path next = headlesstest::RunShortField(f.dir.Path(), "", "");
    EXPECT_EQ(testsupport::QueryText(next, "SELECT RigName FROM JobData"), "RIG B");

    CConfigParams config(f.dir.Path());
    config.Globals->LastJobId = -1;  // job selection stays open
    auto page = CreateSetupPage<TJobSelectionForm>(nullptr, pages::PageEnvOf(&config, &f.work, &f.job, &f.store),
                                                   false);
    auto listed = [&page](const std::string& rig) {
        page->MenuItem8->SetValue(rig);
        page->Filter.BuildJobList();
        std::vector<std::string> names;
        for (int i = 0; i < page->Filter.JobList.Count(); ++i) names.push_back(page->Filter.JobList.Names(i));
        return std::find(names.begin(), names.end(), "N1") != names.end();
    };
    EXPECT_TRUE(listed("RIG B"));
    EXPECT_FALSE(listed("RIG A"));
}

}  // namespace
