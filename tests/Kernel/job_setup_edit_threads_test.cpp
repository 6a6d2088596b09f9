// The open job's setup while the kernel guides over it: a large boundary
// copied from a master file and a change of rig go through the job edit,
// while fixes arrive and coverage is recorded into the same job; run under
// ThreadSanitizer it shows no access outside the kernel thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/MasterFileCopy.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Kernel/AgrivueApp.h"
#include "API/Kernel/Kernel.h"
#include "tests/Kernel/KernelHarness.h"
#include "tests/Support/KernelFixture.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// A boundary master of `vertices` points on a circle, as the import writes it.
fs::path WriteRoundBoundary(const fs::path& folder, int vertices) {
    return testsupport::WriteMasterFile(folder, "ROUND.BDR", [&](CJobPersistenceEngine& store) {
        for (int i = 0; i < vertices; ++i) {
            const double a = 6.283185307179586 * i / vertices;
            CBoundaryData b(static_cast<uint32_t>(i + 1));
            b.PolyId = 1;
            b.Easting = 400000.0 + 300.0 * std::cos(a);
            b.Northing = 6000100.0 + 300.0 * std::sin(a);
            store.Save(&b);
        }
    });
}

TEST(JobSetupEditThreads, ABoundaryCopyAndARigChangeDuringADriveRaceNothing) {
    testsupport::KernelFixture f;
    kerneltest::KernelHarness h{f};
    CAgrivueApp app{f.Context(), h.KernelFactory(kerneltest::KernelHarness::ThreadedOptions())};
    // The configuration's rigs; the kernel keeps the fixture's own.
    CConfigParams config(f.Dir.Path());
    ASSERT_TRUE(config.AddRig("WIDER"));
    config.GetRigByName("WIDER")->SectionParams.NumberOfSections = 9;
    auto sections = std::make_unique<CSectionData>(1);
    sections->SetNumSections(3);
    ASSERT_TRUE(f.Job.SectionRecords.TryInsert(1, 0, sections.get()));
    sections.release();
    const fs::path master = WriteRoundBoundary(f.Dir.Path() / "MasterFiles", 5000);

    ASSERT_TRUE(app.CreateKernel());
    ASSERT_EQ(app.StartKernel(), 1);
    app.SetApplicationOn(true, false);
    kerneltest::FakeGpsLink* gps = h.links.Gps();

    std::atomic<bool> copied{false};
    SMasterCopyResult result;
    SJobRigChange change;
    bool rigRan = false;
    std::thread screen([&] {
        SMasterCopyTarget t;
        t.Work = &f.Work;
        t.Job = &f.Job;
        t.Store = &f.JobStore;
        t.Config = &config;
        t.Edit = [&](std::function<void()> edit) { return app.RunJobEdit(edit, 10s); };
        result = CopyMasterBoundary(t, master);
        rigRan = app.RunJobEdit(
            [&] {
                const std::string previous = f.Job.JobHeader.RigName;
                f.Job.JobHeader.RigName = "WIDER";
                change = ChangeJobRig(config, f.Job, f.Work, &f.JobStore, previous);
            },
            10s);
        copied.store(true);
    });

    for (int i = 0; i < 400 && !copied.load(); ++i) {
        kerneltest::FeedNorthFix(*gps, i);
        std::this_thread::sleep_for(2ms);
    }
    screen.join();
    EXPECT_GT(app.GetKernel()->GetProcessedFixes(), 0u);
    app.SetApplicationOn(false, false);
    EXPECT_TRUE(app.StopKernel());

    EXPECT_TRUE(result.Read);
    EXPECT_TRUE(result.Edited);
    EXPECT_EQ(result.Records, 5000);
    EXPECT_EQ(f.Work.GetBoundaryCount(), 1);
    ASSERT_NE(f.Job.Boundaries.Boundaries.Find(1, 0), nullptr);
    EXPECT_EQ(f.Job.Boundaries.Boundaries.Find(1, 0)->GetCount(), 5000);
    EXPECT_TRUE(rigRan);
    ASSERT_NE(change.Rig, nullptr);
    EXPECT_EQ(config.CurrentRig.Get(), config.GetRigByName("WIDER"));
    EXPECT_TRUE(change.SectionAdded);
    ASSERT_TRUE(f.FlushStore());
    EXPECT_EQ(f.QueryInt("SELECT COUNT(*) FROM BoundaryData"), 5000);
    EXPECT_EQ(f.QueryInt("SELECT NumSections FROM SectionData WHERE Id = 2"), 9);
}

}  // namespace
