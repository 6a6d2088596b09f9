// The job details, conditions, products and tank pages write the open
// job's records (new versions into its self-locking trees, queued to the
// store) and the tank's values into the rig's pod record while the kernel
// guides over the job, records coverage and reads that record.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Jobs/Conditions.h"
#include "GUI_2/Jobs/Products.h"
#include "GUI_2/Jobs/TankSetup.h"
#include "GUI_2/Jobs/UIJob1.h"
#include "GUI_2/Platform/Screen.h"
#include "tests/GUI_Jobs/GuidingKernel.h"
#include "tests/Support/KernelFixture.h"

namespace {

// Three rounds of edits go through the four job pages on the test's thread while the started
// kernel works over the same job, store and rig. Each page is built, changed, finished and
// destroyed before the next one, so the only overlap is between a page and the kernel. With the
// kernel stopped, the last round's values are checked in memory and the row counts in the job
// file.
TEST(JobDetailsThreads, TheJobPagesWriteTheOpenJobWhileTheKernelRecordsCoverage) {
    SetScreenSize(800, 600);
    testsupport::KernelFixture f;
    jobtest::GuidingKernel kernel(f);
    CConfigParams config(f.Dir.Path());
    ASSERT_TRUE(config.AddRig("POD"));
    CRigParams* rig = config.GetRigByName("POD");
    config.CurrentRig = rig;
    f.Job.JobHeader.RigName = "POD";
    auto bin = std::make_unique<CBinData>(1);
    bin->BinNum = 1;
    ASSERT_TRUE(f.Job.BinRecords.TryInsert(1, 0, bin.get()));
    // Ownership is given up only after the insert succeeded; a failed ASSERT returns from the test
    // with the pointer still holding the bin, which frees it.
    bin.release();

    pages::SPageEnv env;
    env.Config = &config;
    env.Work = &f.Work;
    env.Job = &f.Job;
    env.Store = &f.JobStore;
    env.App = &kernel.app;
    kernel.Start();

    for (int round = 0; round < 3; ++round) {
        {
            auto page = CreateSetupPage<TJob1Form>(nullptr, env, false);
            page->MenuItem4Click();
            page->EnterButtonClick();
            page->CommentsMemo->setPlainText(QString("ROUND %1").arg(round));
            // The memo is filled between two ENTER presses: the first opens the row chosen above
            // for editing, this one commits the text.
            page->EnterButtonClick();
            page->FinishSetupPage();
        }
        {
            auto page = CreateSetupPage<TConditionsForm>(nullptr, env);
            page->WorkWeather.WindSpeed = 10.0 + round;
            page->FinishSetupPage();
        }
        {
            auto page = CreateSetupPage<TProductsForm>(nullptr, env, 1, 0);
            page->WorkProducts[0].Name = "ROUND " + std::to_string(round);
            page->FinishSetupPage();
        }
        {
            auto page = CreateSetupPage<TTankSetupForm>(nullptr, env, 1);
            page->WorkBin.TargetRate = 80.0 + round;
            page->WorkBin.CalFactor = 300.0 + round;
            page->FinishSetupPage();
        }
    }
    // The checks below read the records without taking a lock, so the kernel must have stopped
    // first.
    kernel.Stop();

    EXPECT_EQ(f.Job.GetLatestSundryData()->Comments, "ROUND 2");
    EXPECT_EQ(f.Job.GetLatestWeatherData()->WindSpeed, 12.0);
    EXPECT_EQ(f.Job.FindBinProdData(1, 1)->Name, "ROUND 2");
    EXPECT_EQ(f.Job.FindBinData(1)->TargetRate, 82.0);
    // The tank page's CalFactor reaches the rig's pod record: 300 + 2 from the last round gives
    // 302.
    EXPECT_EQ(rig->Mistbox6106Params.PPL.load(), 302.0);
    // Saves are only queued to the store, so the counts below need the queue written out first.
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM SundryData"), 3);
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM WeatherData"), 3);
    // Twelve rows over three rounds average four a round, although the test renames just one
    // product.
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM BinProdData"), 12);
    EXPECT_GT(f.QueryInt("SELECT COUNT(*) FROM CoverageData"), 0);
    ClearScreenSize();
}

}  // namespace
