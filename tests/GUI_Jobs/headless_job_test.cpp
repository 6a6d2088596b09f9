// A job the headless program makes in an empty data root is a job of the
// screen program: job selection lists it under the name NEW would give it
// and EXIT opens it.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "GUI_2/Jobs/JobSelection.h"
#include "Headless/HeadlessRun.h"
#include "tests/GUI_Jobs/JobPagesFixture.h"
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

}  // namespace
