// The job setup page on the open job while the kernel guides over it: a
// 5,000-vertex boundary imported from a master file, a change of rig and
// the job's name at closing all reach the kernel's trees and header through
// the job edit while fixes arrive and coverage is recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Platform/Screen.h"
#include "tests/GUI_Jobs/GuidingKernel.h"
#include "tests/Support/KernelFixture.h"

namespace fs = std::filesystem;

namespace {

// Builds the configuration, a master boundary file and a job on the first rig, then drives the
// setup page by button clicks while the kernel runs. Fixture data is written before Start and the
// results are read after Stop, so the test itself touches the job only through the page while the
// kernel is guiding. The checks go from the job in memory to the rows in its file.
TEST(JobSetupThreads, AnImportARigChangeAndTheNameReachTheGuidingKernelsJobThroughTheJobEdit) {
    SetScreenSize(800, 600);
    testsupport::KernelFixture f;
    jobtest::GuidingKernel kernel(f);
    CAgrivueApp& app = kernel.app;
    CConfigParams config(f.Dir.Path());
    ASSERT_TRUE(config.AddFarm("NORTH"));
    const int32_t farm = config.Picklists.GetFarmByName("NORTH")->Id;
    ASSERT_TRUE(config.AddField(farm, "RIVER"));
    const int32_t field = config.Picklists.GetFieldByName(farm, "RIVER")->Id;
    ASSERT_TRUE(config.AddRig("NARROW"));
    ASSERT_TRUE(config.AddRig("WIDER"));
    config.GetRigByName("NARROW")->SectionParams.NumberOfSections = 3;
    // The counts differ so that the 9 sections checked at the end can only come from the rig
    // change; the job's own record starts with 3.
    config.GetRigByName("WIDER")->SectionParams.NumberOfSections = 9;
    config.CurrentRig = config.GetRigByName("NARROW");
    ASSERT_TRUE(config.AddMasterBoundary(field, "RIVER ROUND"));
    config.GetMasterBoundary(field, "RIVER ROUND")->FileName =
        testsupport::WriteMasterFile(f.Dir.Path() / "MasterFiles", "ROUND.BDR", [](CJobPersistenceEngine& store) {
            for (int i = 0; i < 5000; ++i) {
                // Vertex i lies at angle 2π·i/5000 on a circle of radius 300; i = 1250 is a
                // quarter turn, about (400000, 6000400). The last vertex, i = 4999, stops one step
                // short of the first, so no point is doubled.
                const double a = 6.283185307179586 * i / 5000;
                CBoundaryData b(static_cast<uint32_t>(i + 1));
                b.PolyId = 1;
                b.Easting = 400000.0 + 300.0 * std::cos(a);
                b.Northing = 6000100.0 + 300.0 * std::sin(a);
                store.Save(&b);
            }
        }).string();
    auto sections = std::make_unique<CSectionData>(1);
    sections->SetNumSections(3);
    ASSERT_TRUE(f.Job.SectionRecords.TryInsert(1, 0, sections.get()));
    // Given up only after the insert succeeded: a failed ASSERT returns earlier, while the
    // unique_ptr still deletes the record.
    sections.release();
    CJobData& header = f.Job.JobHeader;
    header.FarmName = "NORTH";
    header.FieldName = "RIVER";
    header.ActivityName = "SPRAYING";
    header.RigName = "NARROW";

    pages::SPageEnv env;
    env.Config = &config;
    env.Work = &f.Work;
    env.Job = &f.Job;
    env.Store = &f.JobStore;
    env.App = &app;
    kernel.Start();

    {
        auto page = CreateSetupPage<TJob2Form>(nullptr, env, 0);
        // Row 6 picks the boundary: ENTER opens the row, DOWN steps to the master boundary and the
        // next ENTER commits it.
        page->MenuItem6Click();
        page->EnterButtonClick();
        page->DownButtonClick();
        ASSERT_EQ(page->MenuItem6->GetValue(), "RIVER ROUND");
        page->EnterButtonClick();
        page->MenuItem4Click();
        page->EnterButtonClick();
        while (page->MenuItem4->GetValue() != "WIDER") page->DownButtonClick();
        page->EnterButtonClick();
        page->ExitButtonClick();
        page->FinishSetupPage();
    }
    // The page is already closed and destroyed here, so its last edits were made with the kernel
    // still running.
    kernel.Stop();

    EXPECT_EQ(f.Work.GetBoundaryCount(), 1);
    ASSERT_NE(f.Job.Boundaries.Boundaries.Find(1, 0), nullptr);
    EXPECT_EQ(f.Job.Boundaries.Boundaries.Find(1, 0)->GetCount(), 5000);
    EXPECT_EQ(header.ImportedBoundaries, 1);
    EXPECT_EQ(config.CurrentRig.Get(), config.GetRigByName("WIDER"));
    EXPECT_EQ(header.RigName, "WIDER");
    EXPECT_EQ(f.Job.GetLatestSectionData()->GetNumSections(), 9);
    EXPECT_EQ(header.Name, "NORTH_RIVER_SPRAYING_" + f.JobFile().stem().string());
    // The row counts below are read from the file, so what the store still holds has to be written
    // first.
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM BoundaryData"), 5000);
    EXPECT_EQ(f.QueryInt("SELECT ImportedBoundaries FROM JobData"), 1);
    ClearScreenSize();
}

}  // namespace
