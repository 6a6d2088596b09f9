// Opening a job: its rig is chosen by the header's rig name (added with
// defaults when missing, "DEFAULT" for a job without one) and a new job gets
// its first records, also in the job file.
#include <gtest/gtest.h>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "tests/Support/KernelFixture.h"
#include "tests/Support/TempDir.h"

namespace {

TEST(JobOpening, TheJobsRigIsFoundOrAddedAndBecomesCurrent) {
    struct Case {
        const char* headerName;
        bool defaultExists;
        const char* rig;
        const char* headerAfter;
    };
    const Case cases[] = {
        {"", true, "DEFAULT", ""},            // the header keeps no name
        {"", false, "DEFAULT", "DEFAULT"},    // added, and named in the header
        {"SPRAYER 2", true, "SPRAYER 2", "SPRAYER 2"},  // a deleted rig comes back with defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("header \"") + c.headerName + "\"" + (c.defaultExists ? " with DEFAULT" : ""));
        testsupport::TempDir root;
        CConfigParams config(root.Path());
        ASSERT_TRUE(config.IsUsable());
        if (c.defaultExists) {
            ASSERT_TRUE(config.AddRig(kDefaultRigName));
        } else if (CRigParams* d = config.GetRigByName(kDefaultRigName)) {
            d->Name = "RENAMED";  // no rig of that name any more
        }
        CJobCollection job;
        job.JobHeader.RigName = c.headerName;
        CRigParams* rig = ChooseJobRig(config, job);
        ASSERT_NE(rig, nullptr);
        EXPECT_EQ(rig->Name.Get(), c.rig);
        EXPECT_EQ(config.CurrentRig.Get(), rig);
        EXPECT_EQ(job.JobHeader.RigName, c.headerAfter);
        EXPECT_EQ(config.GetRigByName(c.rig), rig);
    }
}

TEST(JobOpening, ANewJobGetsItsFirstRecordsInMemoryAndInTheFile) {
    testsupport::KernelFixture f;
    CRigParams& rig = f.Rig();
    rig.SectionParams.NumberOfSections = 3;
    rig.SectionParams.Width[0] = 6.0, rig.SectionParams.Width[1] = 12.0, rig.SectionParams.Width[2] = 6.0;
    AddFirstJobRecords(rig, f.Job, &f.JobStore);
    const CSectionData* s = f.Job.GetLatestSectionData();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Id, 1u);
    EXPECT_EQ(s->GetNumSections(), 3);
    EXPECT_DOUBLE_EQ(s->GetSectionWidth(1), 12.0);
    ASSERT_NE(f.Job.GetLatestSundryData(), nullptr);
    ASSERT_NE(f.Job.GetLatestWeatherData(), nullptr);
    EXPECT_EQ(f.Job.GetLatestWeatherData()->JobId, static_cast<int32_t>(f.Job.JobHeader.Id));
    // A second call finds the records there and adds nothing.
    AddFirstJobRecords(rig, f.Job, &f.JobStore);
    ASSERT_TRUE(f.FlushStore());
    for (const char* table : {"SundryData", "SectionData", "WeatherData"})
        EXPECT_EQ(f.QueryInt(std::string("SELECT COUNT(*) FROM ") + table + " WHERE Id = 1"), 1) << table;
    EXPECT_EQ(f.QueryInt("SELECT NumSections FROM SectionData"), 3);
}

}  // namespace

namespace {

// The stored path is only a name: the file is looked for in the data root's
// "Jobs" folder, so a moved or restored data folder keeps its jobs.
TEST(JobOpening, AJobsFileAndPreviewAreResolvedInTheDataRootsJobFolder) {
    struct Case {
        const char* stored;
        const char* file;
        const char* preview;
    };
    const Case cases[] = {
        {"/old/root/Jobs/FARM_1.QVJ", "/data/Jobs/FARM_1.QVJ", "/data/Jobs/FARM_1.BMP"},
        {"C:\\AV\\Jobs\\A.B.QVJ", "/data/Jobs/A.B.QVJ", "/data/Jobs/A.B.BMP"},
        {"NOEXT", "/data/Jobs/NOEXT", "/data/Jobs/NOEXT.BMP"},
        {"/old/Jobs/", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(ResolveJobFile("/data", c.stored).string(), c.file);
        EXPECT_EQ(ResolveJobPreview("/data", c.stored).string(), c.preview);
    }
}

}  // namespace
